#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a URL-encoded mailto response of about SIZE megabytes: gen_response.py SIZE OUT."""
import sys


def main():
    size = int(float(sys.argv[1]) * (1 << 20))
    parts = []
    total = 0
    i = 0
    while total < size:
        piece = f"field{i % 10}=Some+value+%22quoted%22+number+{i}%2C+with%20escapes"
        parts.append(piece)
        total += len(piece) + 1
        i += 1
    with open(sys.argv[2], "w", newline="") as out:
        out.write("&".join(parts))


if __name__ == "__main__":
    main()
