#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a mixed mbox as a business's shared mailbox holds it: mostly newsletters, replies and
notifications with attachments, and among them the responses of two forms: an order form
(URL-encoded, subject "Order N") and a contact form (one pair per line, "Name:" first).

    python3 bench/gen_mixed.py OUT --count 200000 --responses 2000 --size 2000000000

Formatted with the standard codecs, as gen_mbox.py does, for speed.
"""
import argparse
import random

from gen_mbox import b64, headers, qp, response, WORDS

SALES = ["Winter sale", "New arrivals", "Your weekly picks", "Last chance"]


def text(rng, words):
    lines, line = [], []
    for _ in range(words):
        line.append(rng.choice(WORDS))
        if len(line) == 12:
            lines.append(" ".join(line))
            line = []
    lines.append(" ".join(line))
    return "\n".join(lines)


def newsletter(rng, i, scale):
    body = text(rng, int(900 * scale))
    html = "<html><body>%s</body></html>" % "".join("<p>%s</p>" % l for l in body.split("\n"))
    subject = "=?UTF-8?Q?%s_=E2=80=94_20%%_off?=" % rng.choice(SALES).replace(" ", "_")
    return headers(rng, i, subject).replace("From: Web Form <forms@example.com>", "From: Shop News <news@example.org>") + (
        'Content-Type: multipart/alternative; boundary="nl-%d"\n\n'
        "--nl-%d\nContent-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
        "--nl-%d\nContent-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
        "--nl-%d--\n" % (i, i, qp(body + "\n"), i, qp(html + "\n"), i))


def reply(rng, i, scale):
    quoted = "\n".join("> " + l for l in text(rng, int(200 * scale)).split("\n"))
    return headers(rng, i, "Re: delivery question").replace("From: Web Form <forms@example.com>",
                                                            "From: Sam Lee <sam@example.net>") + (
        'Content-Type: text/plain; charset="utf-8"; format=flowed\nContent-Transfer-Encoding: 7bit\n\n'
        "%s\n\nOn Tue, 14 May 2024, the shop wrote:\n%s\n" % (text(rng, int(60 * scale)), quoted))


def notification(rng, i, scale):
    attachment = bytes(rng.getrandbits(8) for _ in range(int(16000 * scale)))
    return headers(rng, i, "Invoice %d" % i).replace("From: Web Form <forms@example.com>",
                                                     "From: Billing <billing@example.com>") + (
        'Content-Type: multipart/mixed; boundary="inv-%d"\n\n'
        "--inv-%d\nContent-Type: text/plain; charset=\"us-ascii\"\n\nYour invoice is attached.\n"
        "--inv-%d\nContent-Type: application/pdf; name=\"invoice.pdf\"\nContent-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"invoice.pdf\"\n\n%s--inv-%d--\n"
        % (i, i, i, b64(attachment), i))


def order(rng, i):
    return headers(rng, i, "Order") + (
        'Content-Type: text/plain; charset="utf-8"\nContent-Transfer-Encoding: quoted-printable\n\n' +
        qp(response(rng, i, 20, False) + "\n"))


def contact(rng, i):
    return headers(rng, i, "Website enquiry") + (
        'Content-Type: text/plain; charset="utf-8"\nContent-Transfer-Encoding: 8bit\n\n'
        "Name: %s\nEmail: visitor%d@example.com\nMessage: %s\n-----\nSent by FormMail 1.9\n"
        % ("Visitor %d" % i, i, text(rng, 30)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=200000)
    ap.add_argument("--responses", type=int, default=2000)
    ap.add_argument("--size", type=int, default=2 * 10**9)
    ap.add_argument("--seed", type=int, default=11)
    args = ap.parse_args()

    probe = random.Random(1)
    makers = [newsletter, newsletter, reply, reply, notification]
    sample = sum(len(makers[k % 5](probe, k, 1.0)) for k in range(50)) / 50
    scale = max(0.05, args.size / args.count / sample)
    every = max(1, args.count // max(1, args.responses))
    rng = random.Random(args.seed)
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        for i in range(1, args.count + 1):
            f.write("From someone@example.com Tue May 14 09:30:00 2024\n")
            if i % every == 0:
                f.write(order(rng, i) if (i // every) % 2 else contact(rng, i))
            else:
                f.write(makers[i % 5](rng, i, scale))
            f.write("\n")


if __name__ == "__main__":
    main()
