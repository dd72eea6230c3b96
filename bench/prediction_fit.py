#!/usr/bin/env python3
"""The saving prediction as a classifier: which files it would keep without a Ghostscript run,
how much of Ghostscript's time that avoids and how much of today's saving it misses; and a fit of
its figures (src/core/batch/savingprediction.cpp) on one set of files.

Input, for each set: the JSON Lines of `tarvelo --batch --json --keep-originals
--always-run-ghostscript` over a copy of the set (each line has the file's survey, what the
program predicted and what became of the file), and the output of bench/ghostscript_cpu.sh over
the same files (Ghostscript's CPU a file). Files are matched by their folder and name.

Usage: bench/prediction_fit.py [--fit] NAME=BATCH.jsonl,GHOSTSCRIPT.txt ...
  prints, for each set, the classifier's figures with the program's own figures; with --fit,
  first the figures that save the most Ghostscript time on the first set while missing at most 2%
  of its saving, and then every set again with them.
"""
import itertools
import json
import os
import sys

LEAST_SAVING = 0.05
THRESHOLD = 1.5
# dpi of colour and grey images, and of black-and-white ones, by preset (src/core/ghostscript).
PRESETS = {"ebook": (150, 300), "screen": (72, 300), "default": (0, 0), "printer": (300, 1200), "prepress": (300, 1200)}
# The program's figures, as src/core/batch/savingprediction.cpp holds them.
PROGRAM = {"jpeg": 0.06, "recoded": 0.5, "flate": 0.7, "type1": 0.35, "subset": 0.5, "object": 30,
           "duplicate": 0.1, "repeated": 0.25, "heavy": 0.05, "heavy_page": 150e3, "unplaced": 0.25, "rejpeg": 0.25}


def key_of(path):
    return os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path))


def read_set(batch_file, ghostscript_file):
    cpu = {}
    with open(ghostscript_file) as lines:
        next(lines)
        for line in lines:
            if line.startswith("file bytes "):  # a header again, where xargs started another run
                continue
            path, _bytes, _pages, seconds, _output = line.rsplit(" ", 4)
            cpu[key_of(path)] = float(seconds)
    files = []
    with open(batch_file) as lines:
        for line in lines:
            entry = json.loads(line)
            saved = entry["before"] - entry["after"] if entry["outcome"] == "replaced" else 0
            files.append({"key": key_of(entry["path"]), "survey": entry.get("survey"), "saved": saved,
                          "bytes": entry["before"] or 0, "cpu": cpu.get(key_of(entry["path"]), 0.0),
                          "program": entry.get("predicted_saving"), "reason": entry.get("reason")})
            survey = files[-1]["survey"]
            files[-1]["parts"] = parts_of(survey) if survey and survey["content_read"] else None
    return files


def parts_of(survey, preset="ebook"):
    """What the prediction is made of, apart from its figures: bytes by kind, and for each JPEG
    figure tried, the bytes that recoding lossless images would take off."""
    colour_dpi, mono_dpi = PRESETS[preset]
    reduced = unplaced = 0.0
    recodable = []  # (kept bytes, samples kept) of continuous-tone images stored losslessly
    dense_jpeg = []  # (bytes, samples) of JPEG images kept at their size
    for image in survey["images"]:
        if image["dpi"] == 0:
            unplaced += image["bytes"]
            continue
        target = mono_dpi if image["colour"] == "black-and-white" else colour_dpi
        kept = 1.0
        if target > 0 and image["dpi"] > THRESHOLD * target:
            kept = (target / image["dpi"]) ** 2
        kept_bytes = image["bytes"] * kept
        reduced += image["bytes"] - kept_bytes
        samples = image["width"] * image["height"] * kept * max(image["components"], 1)
        continuous = image["colour"] != "black-and-white" and not image["palette"] and image["bits"] >= 8
        if continuous and image["encoding"] in ("none", "flate", "lzw", "run-length"):
            recodable.append((kept_bytes, samples))
        elif image["encoding"] == "dct" and kept == 1.0:
            dense_jpeg.append((image["bytes"], samples))
    type1_whole = type1_subset = other_whole = 0
    groups = {}
    for font in survey["fonts"]:
        if not font["embedded"]:
            continue
        if font["kind"] == "type1":
            if font["subset"]:
                type1_subset += font["bytes"]
            else:
                type1_whole += font["bytes"]
        elif not font["subset"] and font["kind"] != "type3":
            other_whole += font["bytes"]
        groups.setdefault((font.get("name"), font["kind"]), []).append(font["bytes"])
    duplicate = sum(sum(sizes) - max(sizes) for sizes in groups.values())
    image_bytes = sum(image["bytes"] for image in survey["images"]) + survey["other_image_bytes"]
    font_bytes = sum(font["bytes"] for font in survey["fonts"])
    content = max(0, survey["stream_bytes"] - image_bytes - font_bytes - survey["unfiltered_bytes"])
    repeated = survey.get("repeated_settings", 0) / max(1, survey.get("content_operators", 0))
    loose = max(0, survey["objects"] - survey["streams"] - survey["objects_in_object_streams"])
    per_page = survey.get("content_bytes", 0) / max(1, survey["pages"])
    return {"reduced": reduced, "recodable": recodable, "unfiltered": survey["unfiltered_bytes"],
            "unplaced": unplaced, "dense_jpeg": dense_jpeg, "per_page": per_page,
            "type1_whole": type1_whole, "type1_subset": type1_subset, "other_whole": other_whole,
            "duplicate": duplicate, "content": content, "repeated": repeated, "loose": loose}


def predicted_bytes(parts, figures):
    recoded = sum(max(0.0, kept - samples * figures["jpeg"]) for kept, samples in parts["recodable"])
    rejpeg = sum(max(0.0, kept - samples * figures["jpeg"]) for kept, samples in parts["dense_jpeg"])
    heavy = figures["heavy"] if parts["per_page"] > figures["heavy_page"] else 0.0
    t, s = figures["type1"], figures["subset"]
    fonts = parts["type1_subset"] * t + parts["type1_whole"] * (1 - (1 - t) * (1 - s)) + parts["other_whole"] * s
    return (parts["reduced"] + recoded * figures["recoded"] + parts["unfiltered"] * figures["flate"] + fonts
            + parts["duplicate"] * figures["duplicate"]
            + parts["content"] * min(1.0, parts["repeated"] * figures["repeated"] + heavy)
            + parts["unplaced"] * figures["unplaced"] + rejpeg * figures["rejpeg"]
            + parts["loose"] * figures["object"])


def runs(file, figures):
    """Whether the prediction lets Ghostscript run on the file."""
    survey = file["survey"]
    if survey is None or not survey["content_read"]:
        return True
    return predicted_bytes(file["parts"], figures) >= LEAST_SAVING * survey["bytes"]


def figures_of(files, figures):
    surveyed = [f for f in files if f["survey"] is not None]
    skipped = [f for f in surveyed if not runs(f, figures)]
    cpu = sum(f["cpu"] for f in surveyed)
    saved = sum(f["saved"] for f in surveyed)
    missed = [f for f in skipped if f["saved"] > 0]
    return {"files": len(surveyed), "skipped": len(skipped), "cpu": cpu,
            "cpu_avoided": sum(f["cpu"] for f in skipped), "saved": saved,
            "missed": sum(f["saved"] for f in missed), "missed_files": missed}


def report(name, files, figures):
    result = figures_of(files, figures)
    share = lambda part, whole: 100.0 * part / whole if whole else 0.0
    print(f"{name}: {result['files']} files surveyed, {result['skipped']} kept without a run; "
          f"Ghostscript CPU avoided {result['cpu_avoided']:.1f} s of {result['cpu']:.1f} s "
          f"({share(result['cpu_avoided'], result['cpu']):.1f}%); saving missed {result['missed']} of "
          f"{result['saved']} bytes ({share(result['missed'], result['saved']):.2f}%) in "
          f"{len(result['missed_files'])} files")
    for missed in result["missed_files"]:
        print(f"  missed: {missed['key']} saved {missed['saved']} of {missed['bytes']} bytes")
    return result


def check_against_program(name, files):
    """The program's own predicted shares must be what this script computes with its figures."""
    for f in files:
        if f["survey"] is None or not f["program"]:
            continue
        share = predicted_bytes(f["parts"], PROGRAM) / f["survey"]["bytes"]
        if abs(share - f["program"]["share"]) > 0.002:
            print(f"{name}: {f['key']}: the program predicted {f['program']['share']}, this script {share:.3f}",
                  file=sys.stderr)


def fit(files):
    grid = {"jpeg": [0.06, 0.1], "recoded": [0.5, 1.0], "flate": [0.7], "type1": [0.35, 0.5], "subset": [0.5],
            "object": [30, 40, 60], "duplicate": [0.1, 0.2, 0.3, 0.5], "repeated": [0.25, 0.5, 1, 2],
            "heavy": [0.05, 0.1, 0.2], "heavy_page": [100e3, 150e3, 200e3, 300e3], "unplaced": [0.25, 0.5, 1.0],
            "rejpeg": [0.25, 0.5, 1.0]}
    best = None
    for values in itertools.product(*grid.values()):
        figures = dict(zip(grid.keys(), values))
        result = figures_of(files, figures)
        if result["missed"] > 0.02 * result["saved"]:
            continue
        # The most time avoided; among equals, the least saving missed.
        score = (result["cpu_avoided"], -result["missed"])
        if best is None or score > best[0]:
            best = (score, figures)
    return best[1] if best else PROGRAM


def main(arguments):
    fitting = "--fit" in arguments
    sets = []
    for argument in arguments:
        if argument == "--fit":
            continue
        name, files = argument.split("=", 1)
        batch_file, ghostscript_file = files.split(",")
        sets.append((name, read_set(batch_file, ghostscript_file)))
    for name, files in sets:
        check_against_program(name, files)
    print("With the program's figures:", PROGRAM)
    for name, files in sets:
        report(name, files, PROGRAM)
    if fitting and sets:
        figures = fit(sets[0][1])
        print(f"Fitted on {sets[0][0]}:", figures)
        for name, files in sets:
            report(name, files, figures)


if __name__ == "__main__":
    main(sys.argv[1:])
