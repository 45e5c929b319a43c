#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The batch job in Python, to time against kestrune-cli parse --start-field item= FILE...:
for each e-mail file, the response section from the first "item=" to the end, parse_qsl on it,
and its values written as one CSV line ending in CR LF.

    python3 bench/batch_python.py [--start-field item=] FILE...
"""
import csv
import io
import sys
from urllib.parse import parse_qsl


def record(text, start):
    """The values of the section from `start`, a label repeated on consecutive pairs merged with
    " ; " as the parser merges it; None when the label is missing."""
    at = text.find(start)
    if at < 0:
        return None
    values = []
    last = None
    for label, value in parse_qsl(text[at:].rstrip("\r\n"), keep_blank_values=True, encoding="latin-1"):
        if label == last:
            values[-1] += " ; " + value
        else:
            values.append(value)
            last = label
    return values


def main():
    args = sys.argv[1:]
    start = "item="
    if len(args) >= 2 and args[0] == "--start-field":
        start, args = args[1], args[2:]
    # Latin-1 both ways so every byte passes through unchanged, as it does in kestrune-cli.
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="latin-1", newline="", write_through=False)
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
    failed = 0
    for path in args:
        with open(path, encoding="latin-1", newline="") as f:
            values = record(f.read(), start)
        if values is None:
            print(f"{path}: no {start!r} in the file", file=sys.stderr)
            failed += 1
            continue
        writer.writerow(values)
    out.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
