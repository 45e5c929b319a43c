#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes one response of about SIZE megabytes in one of the input shapes parse is measured on:

    gen_shapes.py SHAPE SIZE OUT

Shapes (their parse options are in SHAPES, for bench/run_shapes.py):
  project     URL-encoded, ten labels, escapes and quotes (the shape of gen_response.py)
  short       URL-encoded, many short fields, each label repeated many times (merged)
  lines       one pair per line, LF line ends, with continuation lines
  lines-marks one pair per line, LF, double quotes, and a "!" at a line end once per 1,000 lines
  url-bang    URL-encoded with one raw "!" somewhere in the middle
  url-wrapped URL-encoded, wrapped every 76 characters with LF, as a mail transport leaves it
  long        URL-encoded, ten labels, each value about 8 KB of words
  quoted      one pair per line, LF, every value in double quotes
  dense       URL-encoded, text that is nearly all %XX escapes (UTF-8 letters)
"""
import random
import sys

SHAPES = {
    "project": ["--end-tag", "&"],
    "short": ["--end-tag", "&"],
    "lines": ["--end-tag", ""],
    "lines-marks": ["--end-tag", ""],
    "url-bang": ["--end-tag", "&"],
    "url-wrapped": ["--end-tag", "&"],
    "long": ["--end-tag", "&"],
    "quoted": ["--end-tag", ""],
    "dense": ["--end-tag", "&"],
}

WORDS = ["oak", "table", "garden", "chair", "blue", "Springfield", "delivery", "after", "5", "pm",
         "please", "call", "caf\u00e9", "number", "order", "door"]


def url_pairs(rng, size):
    out, total, i = [], 0, 0
    while total < size:
        piece = f"field{i % 10}=Some+value+%22quoted%22+number+{i}%2C+with%20escapes"
        out.append(piece)
        total += len(piece) + 1
        i += 1
    return "&".join(out)


def short_pairs(rng, size):
    out, total, i = [], 0, 0
    while total < size:
        label = f"k{(i // 50) % 7}"  # runs of 50 equal labels join into one field
        piece = f"{label}={i % 97}"
        out.append(piece)
        total += len(piece) + 1
        i += 1
    return "&".join(out)


def long_pairs(rng, size):
    out, total, i = [], 0, 0
    words = [w.replace("\u00e9", "%C3%A9") for w in WORDS]
    while total < size:
        value = "+".join(rng.choice(words) for _ in range(1400))
        piece = f"field{i % 10}={value}"
        out.append(piece)
        total += len(piece) + 1
        i += 1
    return "&".join(out)


def dense_pairs(rng, size):
    letters = "\u00e9\u00e8\u00fc\u00df\u20ac\u00e7\u00f1\u00e5\u0153\u00f8"
    out, total, i = [], 0, 0
    while total < size:
        text = "".join(rng.choice(letters) for _ in range(rng.randint(8, 40)))
        value = "".join(f"%{b:02X}" for b in text.encode("utf-8"))
        piece = f"field{i % 10}={value}%2C+{i}"
        out.append(piece)
        total += len(piece) + 1
        i += 1
    return "&".join(out)


def quoted_lines(rng, size):
    out, total, i = [], 0, 0
    while total < size:
        value = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9)))
        line = f'label{i % 12}="{value}"'
        out.append(line)
        total += len(line) + 1
        i += 1
    return "\n".join(out) + "\n"


def lines(rng, size, marks):
    out, total, i = [], 0, 0
    while total < size:
        value = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 9)))
        if marks and i % 7 == 0:
            value = f'said "{value}"'
        line = f"label{i % 12}={value}"
        if marks and i % 1000 == 999:
            line += "!"
        if i % 5 == 4:
            line += "\nand a continuation line"
        out.append(line)
        total += len(line) + 1
        i += 1
    return "\n".join(out) + "\n"


def main():
    shape, size, path = sys.argv[1], int(float(sys.argv[2]) * (1 << 20)), sys.argv[3]
    rng = random.Random(20261216)
    if shape == "project":
        text = url_pairs(rng, size)
    elif shape == "short":
        text = short_pairs(rng, size)
    elif shape == "lines":
        text = lines(rng, size, False)
    elif shape == "lines-marks":
        text = lines(rng, size, True)
    elif shape == "url-bang":
        text = url_pairs(rng, size)
        mid = len(text) // 2
        text = text[:mid] + "!" + text[mid:]
    elif shape == "url-wrapped":
        flat = url_pairs(rng, size)
        text = "\n".join(flat[k:k + 76] for k in range(0, len(flat), 76)) + "\n"
    elif shape == "long":
        text = long_pairs(rng, size)
    elif shape == "quoted":
        text = quoted_lines(rng, size)
    elif shape == "dense":
        text = dense_pairs(rng, size)
    else:
        sys.exit(f"unknown shape {shape}; one of {', '.join(SHAPES)}")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
