#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python side of the notification benchmark: what `kestrune-cli parse --json MBOX` does, with
Python's mailbox, email (default policy) and html.parser: each message's HTML part read for a
table of two cells a row, a table of label rows then value rows, or a definition list; else its
text for a JSON object, "Label: value" lines, label lines with the value below, "--- Label ---"
blocks (an intro before the first field left out, the text after a ruler too); one JSON line of
its fields a message.

    python3 bench/notifications_python.py MBOX > OUT
"""
import json
import mailbox
import re
import sys
from email import policy
from email.parser import BytesParser
from html.parser import HTMLParser

BLOCK = {"p", "div", "tr", "table", "li", "br", "dt", "dd", "h1", "h2", "h3", "ul", "ol"}


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell, self.bold = [], None, None, 0
        self.dl, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("style", "script", "head", "blockquote"):
            self.skip += 1
        elif tag == "tr":
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.cell = {"text": [], "bold": tag == "th", "plain": False}
        elif tag in ("strong", "b"):
            self.bold += 1
        elif tag == "br" and self.cell is not None:
            self.cell["text"].append("\n")
        elif tag in ("dt", "dd"):
            self.dl.append([tag, []])
        elif tag == "li" and self.cell is not None and self.cell["text"]:
            self.cell["text"].append(" ; ")

    def handle_endtag(self, tag):
        if tag in ("style", "script", "head", "blockquote"):
            self.skip -= 1
        elif tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None
        elif tag in ("strong", "b"):
            self.bold -= 1

    def handle_data(self, data):
        if self.skip:
            return
        if self.cell is not None:
            self.cell["text"].append(data)
            if data.strip() and not self.bold:
                self.cell["plain"] = True
        if self.dl:
            self.dl[-1][1].append(data)


class Flatten(HTMLParser):
    """An HTML part as a mail program shows it: <br> and block edges as line breaks."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("style", "script", "head"):
            self.skip += 1
        elif tag in BLOCK:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("style", "script", "head"):
            self.skip -= 1
        elif tag in BLOCK:
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def clean(parts):
    text = "".join(parts).replace("\xa0", " ")
    lines = [" ".join(line.split()) for line in text.split("\n")]
    return "\n".join(line for line in lines if line)


def from_html(html):
    p = Cells()
    p.feed(html)
    two, rows = [], []
    for row in p.rows:
        texts = [clean(c["text"]) for c in row]
        filled = [t for t in texts if t]
        if len(filled) >= 3:
            return None
        if len(row) == 2 and texts[0]:
            two.append([texts[0].rstrip(":").strip(), texts[1]])
        if len(filled) == 1:
            cell = next(c for c, t in zip(row, texts) if t)
            rows.append((filled[0], cell["bold"] or not cell["plain"]))
    labelled, label = [], None
    for text, bold in rows:
        if bold:
            labelled.append([text.rstrip(":"), ""])
        elif labelled and not labelled[-1][1]:
            labelled[-1][1] = text
    dl = []
    for tag, parts in p.dl:
        if tag == "dt":
            dl.append([clean(parts), ""])
        elif dl:
            dl[-1][1] = clean(parts)
    best = max((two, "html-table-two-cell"), (labelled, "html-table-label-row"), (dl, "html-definition-list"),
               key=lambda c: len(c[0]))
    return best if len(best[0]) >= 2 else None


LABEL = re.compile(r"^([^\s:<>@][^:<>@]{0,59}):(?:\s+(.*))?$")
DASHED = re.compile(r"^-{2,}\s*(.+?)\s*-{2,}$")
RULER = re.compile(r"^([-=_*])\1{2,}$")


def from_text(text):
    text = text.strip()
    if text.startswith("{"):
        try:
            data = json.loads(text)
            return [[k, " ; ".join(v) if isinstance(v, list) else "" if v is None else str(v)]
                    for k, v in data.items()], "json"
        except ValueError:
            pass
    for section in re.split(r"\n\s*[-=_*]{3,}\s*\n", text):
        fields, layout = [], "label-line-value"
        for line in section.split("\n"):
            line = line.rstrip()
            m = DASHED.match(line)
            if m:
                fields.append([m.group(1), ""])
                layout = "dashed-blocks"
                continue
            m = LABEL.match(line) if layout != "dashed-blocks" else None
            if m and ". " not in m.group(1):
                fields.append([m.group(1).strip(), m.group(2) or ""])
                if m.group(2):
                    layout = "label-colon"
            elif fields and line.strip():
                fields[-1][1] += ("\n" if fields[-1][1] else "") + line.strip()
        if len(fields) >= 2:
            return fields, layout
    return None


def main():
    out = sys.stdout
    parser = BytesParser(policy=policy.default)
    path = sys.argv[1]
    box = mailbox.mbox(path, factory=lambda f: parser.parse(f))
    for i, message in enumerate(box):
        read = None
        html = message.get_body(preferencelist=("html",))
        if html is not None:
            read = from_html(html.get_content())
        if read is None:
            plain = message.get_body(preferencelist=("plain",))
            if plain is not None:
                read = from_text(plain.get_content())
            elif html is not None:
                flat = Flatten()
                flat.feed(html.get_content())
                read = from_text(clean(flat.parts))
        if read is None:
            print("%s: message %d: nothing to parse" % (path, i + 1), file=sys.stderr)
            continue
        out.write(json.dumps({"source": "%s: message %d" % (path, i + 1), "form": None, "layout": read[1],
                              "fields": read[0]}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
