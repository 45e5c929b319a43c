#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The mailbox job in Python, to time against kestrune-cli parse --start-field item= MBOX: for each
message of the mbox (Python's mailbox module, each message parsed by the email package), the
first text part or attachment whose decoded text holds the label (HTML parts last), else the first
plain-text part; its text from the label to the end through parse_qsl, a label repeated on
consecutive pairs merged with " ; ", and the values as one CSV line ending in CR LF, in UTF-8.

    python3 bench/mbox_python.py [--start-field item=] MBOX
"""
import csv
import email
import email.policy
import io
import mailbox
import sys
from urllib.parse import parse_qsl


def text_of(part):
    """The part's text: transfer encoding undone, charset converted; bytes that are not UTF-8 read
    as windows-1252."""
    try:
        content = part.get_content()
    except (LookupError, ValueError):
        content = part.get_payload(decode=True) or b""
    if isinstance(content, bytes):
        try:
            content = content.decode("utf-8")
        except UnicodeDecodeError:
            content = content.decode("windows-1252", "replace")
    return content


def response_text(msg, label):
    leaves = [p for p in msg.walk() if not p.is_multipart() and p.get_content_maintype() in ("text", "application")]
    texts = {}

    def text(p):
        if id(p) not in texts:
            texts[id(p)] = text_of(p)
        return texts[id(p)]

    for html in (False, True):
        for p in leaves:
            if (p.get_content_type() == "text/html") == html and label in text(p):
                return text(p)
    for p in leaves:
        if p.get_content_type() == "text/plain" and not p.is_attachment():
            return text(p)
    return None


def record(text, start):
    at = text.find(start)
    if at < 0:
        return None
    values = []
    last = None
    for label, value in parse_qsl(text[at:].rstrip("\r\n"), keep_blank_values=True):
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
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="", write_through=False)
    writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
    failed = 0
    box = mailbox.mbox(args[0], factory=lambda f: email.message_from_binary_file(f, policy=email.policy.default),
                       create=False)
    for n, msg in enumerate(box, 1):
        text = response_text(msg, start)
        values = record(text, start) if text is not None else None
        if values is None:
            print(f"{args[0]}: message {n}: no {start!r} in it", file=sys.stderr)
            failed += 1
            continue
        writer.writerow(values)
    out.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
