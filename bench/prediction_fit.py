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
PROGRAM = {"jpeg": 0.06, "recoded": 0.5, "flate": 0.7, "type1": 0.35, "subset": 0.5, "object": 30}


def key_of(path):
    return os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path))


def read_set(batch_file, ghostscript_file):
    cpu = {}
    with open(ghostscript_file) as lines:
        next(lines)
        for line in lines:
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
    return files


def predicted_bytes(survey, figures, preset="ebook"):
    colour_dpi, mono_dpi = PRESETS[preset]
    total = 0.0
    for image in survey["images"]:
        target = mono_dpi if image["colour"] == "black-and-white" else colour_dpi
        kept = 1.0
        if target > 0 and image["dpi"] > THRESHOLD * target:
            kept = (target / image["dpi"]) ** 2
        kept_bytes = image["bytes"] * kept
        total += image["bytes"] - kept_bytes
        continuous = image["colour"] != "black-and-white" and not image["palette"] and image["bits"] >= 8
        if continuous and image["encoding"] in ("none", "flate", "lzw", "run-length"):
            jpeg = image["width"] * image["height"] * kept * max(image["components"], 1) * figures["jpeg"]
            total += max(0.0, kept_bytes - jpeg) * figures["recoded"]
    total += survey["unfiltered_bytes"] * figures["flate"]
    for font in survey["fonts"]:
        if not font["embedded"]:
            continue
        share = figures["type1"] if font["kind"] == "type1" else 0.0
        if not font["subset"] and font["kind"] != "type3":
            share = 1 - (1 - share) * (1 - figures["subset"])
        total += font["bytes"] * share
    total += (survey["objects"] - survey["objects_in_object_streams"]) * figures["object"]
    return total


def runs(file, figures):
    """Whether the prediction lets Ghostscript run on the file."""
    survey = file["survey"]
    if survey is None or not survey["content_read"]:
        return True
    return predicted_bytes(survey, figures) >= LEAST_SAVING * survey["bytes"]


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
        share = predicted_bytes(f["survey"], PROGRAM) / f["survey"]["bytes"]
        if abs(share - f["program"]["share"]) > 0.002:
            print(f"{name}: {f['key']}: the program predicted {f['program']['share']}, this script {share:.3f}",
                  file=sys.stderr)


def fit(files):
    grid = {"jpeg": [0.04, 0.06, 0.1, 0.15], "recoded": [0.25, 0.5, 0.75, 1.0], "flate": [0.5, 0.7, 0.8],
            "type1": [0.2, 0.35, 0.5], "subset": [0.3, 0.5, 0.7], "object": [10, 20, 30, 40]}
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
