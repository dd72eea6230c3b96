#!/usr/bin/env python3
"""Fits the guess of Ghostscript's CPU time that orders a batch's admissions on the figures of each
file's survey that can be read from its objects alone (src/core/batch/admissionorder.cpp), and
compares it with the guess from bytes and pages.

Input, for each set: as bench/prediction_fit.py reads it, the JSON Lines of `tarvelo --batch --json
--keep-originals --always-run-ghostscript` (each line with the file's survey) and the output of
bench/ghostscript_cpu.sh over the same files. The fit is made on the first set: least squares on
the logarithms, since a fit of the times themselves follows the few longest files.

Usage: bench/ghostscript_time_fit.py NAME=BATCH.jsonl,GHOSTSCRIPT.txt ...
  prints the fitted figures and, for each set and each guess, Spearman's rank correlation with the
  measured CPU and the batch time on 2 slots, longest guessed first, against the floor no order beats.
"""
import math
import sys

from admission_order import batch_seconds, least_squares
from prediction_fit import read_set

SLOTS = 2


def by_bytes(survey):
    return [math.log(max(survey["bytes"], 1) / 1e6)]


def by_bytes_and_pages(survey):
    return [math.log(max(survey["pages"], 1))] + by_bytes(survey)


def type0_fonts(survey):
    return sum(1 for font in survey["fonts"] if font["kind"].startswith("cid-"))


def jpeg_megapixels(survey):
    return sum(image["width"] * image["height"] for image in survey["images"] if image["encoding"] == "dct") / 1e6


def by_objects(survey):
    """Pages and bytes, and what weighs on Ghostscript beyond them: Type 0 fonts (CIDFonts, which
    it converts glyph by glyph) and the pixels of JPEG images, which it decodes and encodes again."""
    return by_bytes_and_pages(survey) + [math.log1p(type0_fonts(survey)), math.log1p(jpeg_megapixels(survey))]


GUESSES = {"bytes alone": by_bytes, "bytes and pages": by_bytes_and_pages, "survey of objects": by_objects}


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    result = [0.0] * len(values)
    start = 0
    while start < len(order):
        end = start
        while end + 1 < len(order) and values[order[end + 1]] == values[order[start]]:
            end += 1
        for position in range(start, end + 1):
            result[order[position]] = (start + end) / 2
        start = end + 1
    return result


def spearman(one, other):
    a, b = ranks(one), ranks(other)
    mean_a, mean_b = sum(a) / len(a), sum(b) / len(b)
    covariance = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    return covariance / math.sqrt(sum((x - mean_a) ** 2 for x in a) * sum((y - mean_b) ** 2 for y in b))


def timed_files(files):
    return [f for f in files if f["cpu"] > 0 and f["survey"] and f["survey"]["pages"] > 0]


def main(arguments):
    sets = []
    for argument in arguments:
        name, files = argument.split("=", 1)
        batch_file, ghostscript_file = files.split(",")
        sets.append((name, timed_files(read_set(batch_file, ghostscript_file))))
    fitted = {}
    for guess, features in GUESSES.items():
        rows = [features(f["survey"]) + [1.0] for f in sets[0][1]]
        fitted[guess] = least_squares(rows, [math.log(f["cpu"]) for f in sets[0][1]])
        *powers, constant = fitted[guess]
        print(f"{guess}, fitted on {sets[0][0]}: factor {math.exp(constant):.4f}, powers",
              ", ".join(f"{p:.4f}" for p in powers))
    for name, files in sets:
        cpu = [f["cpu"] for f in files]
        floor = max(max(cpu), sum(cpu) / SLOTS)
        listed = batch_seconds(cpu, SLOTS)
        print(f"{name}: {len(files)} files, Ghostscript CPU {sum(cpu):.1f} s, floor on {SLOTS} slots {floor:.1f} s,"
              f" list order {listed / floor:.3f}x")
        for guess, features in GUESSES.items():
            weights = fitted[guess]
            guessed = [sum(w * x for w, x in zip(weights, features(f["survey"]) + [1.0])) for f in files]
            order = [c for _, c in sorted(zip(guessed, cpu), key=lambda pair: -pair[0])]
            print(f"  {guess}: rank correlation {spearman(guessed, cpu):.3f},"
                  f" longest guessed first {batch_seconds(order, SLOTS) / floor:.3f}x the floor")


if __name__ == "__main__":
    main(sys.argv[1:])
