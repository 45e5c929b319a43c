#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an extract file with Python's csv module into a list of rows, the way a Python program
would load it for display: prints the row count, the load time and the peak memory.

    python3 bench/csv_read.py FILE
"""
import csv
import os
import resource
import sys
import time


def main():
    if len(sys.argv) != 2:
        print("usage: csv_read.py FILE", file=sys.stderr)
        return 2
    path = sys.argv[1]
    start = time.perf_counter()
    # One byte per character, as the extract files are; newline='' lets quoted line breaks through.
    with open(path, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))
    elapsed = time.perf_counter() - start
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    columns = len(rows[0]) if rows else 0
    print(f"rows={len(rows)} columns={columns} seconds={elapsed:.3f} peak_kb={peak_kb} "
          f"file_bytes={os.path.getsize(path)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
