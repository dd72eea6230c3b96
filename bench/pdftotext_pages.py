#!/usr/bin/env python3
"""Whether a result's pages read as its source's by poppler's pdftotext, an extraction of its own.

Usage: bench/pdftotext_pages.py SOURCE RESULT
Prints "pdftotext SOURCE: pages N, same S, order-only O, characters-differ C" and, for each page
whose characters differ, the first difference. White space is left out. pdftotext arranges
words by their positions, and Ghostscript splits text into other runs, so the same characters
may come out in another order ("order-only"); "characters-differ" counts pages whose characters
themselves differ (pdftotext reads text outside clipping paths, which Ghostscript leaves out).
"""
import collections
import re
import subprocess
import sys


def pages_of(path):
    text = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True, text=True, check=False).stdout
    return [re.sub(r"\s", "", page) for page in text.split("\f")]


def first_difference(source, result):
    at = 0
    while at < min(len(source), len(result)) and source[at] == result[at]:
        at += 1
    return source[max(0, at - 20):at + 30], result[max(0, at - 20):at + 30]


def main():
    source_path, result_path = sys.argv[1:3]
    source, result = pages_of(source_path), pages_of(result_path)
    counts = collections.Counter()
    differing = []
    for number, (one, other) in enumerate(zip(source, result), start=1):
        if one == other:
            counts["same"] += 1
        elif collections.Counter(one) == collections.Counter(other):
            counts["order-only"] += 1
        else:
            counts["characters-differ"] += 1
            differing.append((number, *first_difference(one, other)))
    if len(source) != len(result):
        counts["characters-differ"] += 1
    print(f"pdftotext {source_path}: pages {len(source)}, same {counts['same']}, "
          f"order-only {counts['order-only']}, characters-differ {counts['characters-differ']}")
    for number, one, other in differing[:3]:
        print(f"  page {number}: «{one}» ≠ «{other}»")


main()
