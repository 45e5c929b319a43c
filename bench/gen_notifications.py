#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an mbox of form tools' notification e-mails of mixed layouts, mostly HTML as WordPress
sends them: WPForms (multipart/alternative), Gravity Forms (HTML in base64), Ninja Forms, Jotform,
Elementor, Contact Form 7, FormMail, Formspree and JSON bodies, each built with Python's email
package by tests/layout/notifications.py from the tools' default templates, with the answers
varied.

    python3 bench/gen_notifications.py OUT --count 100000

Building 100,000 messages with the email package would take minutes: 1,000 are built, then
written again in turn, each with its own Message-ID.
"""
import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "layout"))
import notifications  # noqa: E402

# builder, share in 100
MIX = [("wpforms", 25), ("gravity-forms-html", 20), ("ninja-forms", 10), ("jotform", 10), ("elementor", 10),
       ("contact-form-7", 10), ("formmail", 5), ("formspree", 5), ("json", 5)]
FIRST = ["Jane", "John", "Zoë", "René", "Maria", "Ahmed", "Li", "Olga"]
LAST = ["Doe", "Müller", "Smith", "García", "Nowak", "Rossi"]
WORDS = ("please keep a table by the window we arrive by train at seven and bring a dog that is very "
         "quiet thank you for the quick reply about the menu").split()


def vary(rng):
    name = "%s %s" % (rng.choice(FIRST), rng.choice(LAST))
    lines = [" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 14))) for _ in range(rng.randint(1, 4))]
    notifications.FIELDS[:] = [
        ["Name", name], ["Email", name.split()[0].lower() + "@example.com"],
        ["Phone", "+41 44 %03d %02d %02d" % (rng.randint(0, 999), rng.randint(0, 99), rng.randint(0, 99))],
        ["Time", "%02d:%02d" % (rng.randint(11, 22), rng.choice([0, 15, 30, 45]))],
        ["Website", "https://example.com/book?table=%d&when=tonight" % rng.randint(1, 40)],
        ["Seating", " ; ".join(rng.sample(["Terrace", "Window", "Bar", "Garden"], rng.randint(1, 2)))],
        ["Message", "\n".join(lines)]]
    notifications.NAME, notifications.EMAIL = notifications.FIELDS[0][1], notifications.FIELDS[1][1]
    notifications.TIME, notifications.MESSAGE = notifications.FIELDS[3][1], notifications.FIELDS[6][1]
    notifications.CHOICES = notifications.FIELDS[5][1].split(" ; ")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=100000)
    args = ap.parse_args()
    rng = random.Random(38)
    kinds = [name for name, share in MIX for _ in range(share)]
    built = []
    for i in range(1000):
        vary(rng)
        data = notifications.CASES[kinds[i % len(kinds)]][0](i).as_bytes()
        built.append(data.replace(b"\nFrom ", b"\n>From "))
    with open(args.out, "wb") as out:
        for i in range(args.count):
            data = built[i % len(built)]
            out.write(b"From wordpress@example.com Tue Jan  5 10:30:00 2027\n" +
                      re.sub(rb"\nMessage-ID: [^\n]*", b"\nMessage-ID: <n%d@example.com>" % i, data, count=1) + b"\n")


if __name__ == "__main__":
    main()
