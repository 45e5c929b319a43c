#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an mbox of form-response messages shaped as mail programs and form scripts send them:
quoted-printable, base64, multipart/alternative (text and HTML), POSTDATA.ATT attachments and
Latin-1 bodies, each after a realistic header block. Every message's response is URL-encoded
and begins with "item=".

    python3 bench/gen_mbox.py OUT --count 100000 --size 1000000000

Messages are formatted here with the standard codecs (quopri, base64) rather than built with the
email package, which would take minutes for 100,000 messages; test_mail.cpp's fixtures cover the
shapes as the email package writes them.
"""
import argparse
import base64
import quopri
import random

ITEMS = ["Garden Chair", "Oak Table", "Desk Lamp", "Bookshelf", "Sofa Bed", "Coffee Table"]
FIRST = ["Jane", "John", "Zoë", "René", "Maria", "Ahmed", "Li", "Olga"]
LAST = ["Doe", "Müller", "Smith", "García", "Nowak", "Rossi"]
CITIES = ["Springfield", "Zürich", "São Paulo", "Köln", "New York", "Málaga"]
WORDS = ("please deliver after five the parcel may be left with a neighbour if nobody answers "
         "thank you for the quick reply about the colour and the size of the order").split()


def url_encode(text):
    out = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch in "-._~"):
            out.append(ch)
        elif ch == " ":
            out.append("+")
        else:
            out.extend("%%%02X" % b for b in ch.encode("utf-8"))
    return "".join(out)


def headers(rng, i, subject):
    host = "mx%d.example.net" % rng.randint(1, 9)
    received = "".join(
        "Received: from relay%d.example.org (relay%d.example.org [192.0.2.%d])\n"
        "\tby %s with ESMTPS id %08x\n\tfor <orders@example.com>; Tue, 14 May 2024 09:%02d:%02d +0200\n"
        % (n, n, rng.randint(1, 250), host, rng.getrandbits(32), rng.randint(0, 59), rng.randint(0, 59))
        for n in range(4))
    dkim = "".join("\n\t" + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789+/") for _ in range(70))
                   for _ in range(5))
    return ("Return-Path: <forms@example.com>\n" + received +
            "Authentication-Results: %s; spf=pass smtp.mailfrom=forms@example.com; dkim=pass\n" % host +
            "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=mail; b=" + dkim + "\n" +
            "From: Web Form <forms@example.com>\nTo: orders@example.com\n"
            "Subject: %s %d\nDate: Tue, 14 May 2024 09:30:00 +0200\n"
            "Message-ID: <%d.%08x@example.com>\nMIME-Version: 1.0\n" % (subject, i, i, rng.getrandbits(32)))


def response(rng, i, comment_words, latin1):
    name = "%s %s" % (rng.choice(FIRST), rng.choice(LAST))
    city = rng.choice(CITIES)
    comment = " ".join(rng.choice(WORDS) for _ in range(comment_words))
    if latin1:
        # A form script that does not encode letters: the body carries them in its own charset.
        pairs = [("item", rng.choice(ITEMS).replace(" ", "+")), ("name", name.replace(" ", "+")),
                 ("city", city.replace(" ", "+")), ("qty", str(rng.randint(1, 40))),
                 ("comment", url_encode(comment)), ("id", str(i))]
    else:
        pairs = [("item", url_encode(rng.choice(ITEMS))), ("name", url_encode(name)), ("city", url_encode(city)),
                 ("qty", str(rng.randint(1, 40))), ("comment", url_encode(comment)), ("id", str(i))]
    return "&".join("%s=%s" % p for p in pairs)


def qp(text):
    return quopri.encodestring(text.encode("utf-8")).decode("ascii")


def b64(data):
    return base64.encodebytes(data).decode("ascii")


def message(rng, i, comment_words):
    shape = i % 10
    if shape < 3:  # quoted-printable, as most mail programs send long lines
        body = response(rng, i, comment_words, False)
        return headers(rng, i, "Order") + (
            'Content-Type: text/plain; charset="utf-8"\nContent-Transfer-Encoding: quoted-printable\n\n'
            "A response from the order form:\n\n" + qp(body + "\n"))
    if shape < 5:  # base64
        body = response(rng, i, comment_words, False)
        return headers(rng, i, "Order") + (
            'Content-Type: text/plain; charset="utf-8"\nContent-Transfer-Encoding: base64\n\n' +
            b64(("A response from the order form:\n\n" + body + "\n").encode("utf-8")))
    if shape < 8:  # text and HTML
        body = response(rng, i, comment_words, False)
        html = "<html><body><p>A response from the order form:</p><table>%s</table></body></html>" % "".join(
            "<tr><td>%s</td><td>%s</td></tr>" % tuple(p.split("=", 1)) for p in body.split("&"))
        return headers(rng, i, "Order") + (
            'Content-Type: multipart/alternative; boundary="alt-%d"\n\n'
            "--alt-%d\nContent-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
            "--alt-%d\nContent-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: quoted-printable\n\n%s\n"
            "--alt-%d--\n" % (i, i, qp(body + "\n"), i, qp(html + "\n"), i))
    if shape < 9:  # Latin-1
        body = response(rng, i, comment_words, True)
        return headers(rng, i, "Inscription") + (
            'Content-Type: text/plain; charset="iso-8859-1"\nContent-Transfer-Encoding: quoted-printable\n\n' +
            quopri.encodestring(("Réponse du formulaire :\n\n" + body + "\n").encode("latin-1")).decode("ascii"))
    # A browser's mailto form through Outlook: the response as POSTDATA.ATT
    body = response(rng, i, comment_words, False)
    return headers(rng, i, "Form posted from Microsoft Internet Explorer.") + (
        'Content-Type: multipart/mixed; boundary="mix-%d"\n\n'
        "--mix-%d\nContent-Type: text/plain; charset=\"us-ascii\"\n\nThe form data is attached.\n"
        "--mix-%d\nContent-Type: application/octet-stream; name=\"POSTDATA.ATT\"\n"
        "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"POSTDATA.ATT\"\n\n%s"
        "--mix-%d--\n" % (i, i, i, b64(body.encode("ascii")), i))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=100000)
    ap.add_argument("--size", type=int, default=10**9, help="about this many bytes in all")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()

    # Comment length set so that the messages average the size asked for.
    probe = random.Random(1)
    words = 400
    sample = sum(len(message(probe, i, words)) for i in range(100)) / 100
    per_word = 7.2
    target = args.size / args.count
    words = max(5, int(words + (target - sample - 60) / per_word))

    rng = random.Random(args.seed)
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        for i in range(1, args.count + 1):
            f.write("From forms@example.com Tue May 14 09:30:00 2024\n")
            f.write(message(rng, i, words))
            f.write("\n")


if __name__ == "__main__":
    main()
