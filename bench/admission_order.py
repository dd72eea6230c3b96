#!/usr/bin/env python3
"""Fits the guess of Ghostscript's time on measured per-file times and simulates admission orders.

Usage: bench/admission_order.py TIMES [SLOTS]
  TIMES: the lines of bench/ghostscript_cpu.sh (file bytes pages cpu_seconds output_bytes)
Prints the least-squares fits of log seconds on log pages and log megabytes (and on log megabytes
alone, for files whose page count is unknown): a few long files dominate a fit of the times
themselves, whereas the order of admission needs the short and middling ones ranked as well. Then the batch time that each admission order would reach on SLOTS
(default 2) workers that each take the next file as soon as they are free, against the floor (the
larger of the longest file and the even share of all files' time), which no order can beat.
"""
import math
import sys


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting for a small square system."""
    n = len(vector)
    rows = [list(matrix[i]) + [vector[i]] for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(rows[r][col]))
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(n):
            if r != col:
                factor = rows[r][col] / rows[col][col]
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[col])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


def least_squares(features, targets):
    k = len(features[0])
    normal = [[sum(f[i] * f[j] for f in features) for j in range(k)] for i in range(k)]
    right = [sum(f[i] * t for f, t in zip(features, targets)) for i in range(k)]
    return solve(normal, right)


def batch_seconds(times, slots):
    free = [0.0] * slots
    for t in times:
        free[free.index(min(free))] += t
    return max(free)


def main():
    slots = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    files = []
    with open(sys.argv[1]) as lines:
        for line in lines:
            name, size, pages, seconds, _ = line.split()
            if name != "file" and int(pages) > 0 and float(seconds) > 0:
                files.append((name, int(size), int(pages), float(seconds)))
    seconds = [f[3] for f in files]
    logs = [math.log(s) for s in seconds]
    a, b, c = least_squares([(math.log(f[2]), math.log(f[1] / 1e6), 1.0) for f in files], logs)
    b_alone, c_alone = least_squares([(math.log(f[1] / 1e6), 1.0) for f in files], logs)
    print(f"files {len(files)}, Ghostscript CPU {sum(seconds):.1f} s")
    print(f"fit: seconds = {math.exp(c):.4f} * pages^{a:.4f} * MB^{b:.4f}")
    print(f"fit without pages: seconds = {math.exp(c_alone):.4f} * MB^{b_alone:.4f}")

    def predicted(f):
        return a * math.log(f[2]) + b * math.log(f[1] / 1e6)

    floor = max(max(seconds), sum(seconds) / slots)
    orders = {
        "list order": files,
        "largest bytes first": sorted(files, key=lambda f: -f[1]),
        "most pages first": sorted(files, key=lambda f: -f[2]),
        "model, longest predicted first": sorted(files, key=lambda f: -predicted(f)),
    }
    # What the batch does: its first admissions come before any page count is known.
    by_bytes = orders["largest bytes first"]
    orders["model after the first admissions by bytes"] = by_bytes[:slots] + sorted(by_bytes[slots:], key=lambda f: -predicted(f))
    orders["measured, longest first"] = sorted(files, key=lambda f: -f[3])
    print(f"floor on {slots} slots: {floor:.1f} s")
    for name, order in orders.items():
        total = batch_seconds([f[3] for f in order], slots)
        print(f"{name}: {total:.1f} s, {total / floor:.3f}x the floor")


if __name__ == "__main__":
    main()
