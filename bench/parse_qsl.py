#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The same job in Python: parse_qsl on a URL-encoded response, the values as one CSV line."""
import csv
import sys
from urllib.parse import parse_qsl


def main():
    with open(sys.argv[1], encoding="latin-1", newline="") as f:
        text = f.read()
    values = [value for _, value in parse_qsl(text, keep_blank_values=True, encoding="latin-1")]
    csv.writer(sys.stdout, lineterminator="\r\n").writerow(values)


if __name__ == "__main__":
    main()
