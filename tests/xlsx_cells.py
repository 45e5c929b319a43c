#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints what a spreadsheet program would find in the first worksheet of an .xlsx file, as JSON:
{"rows": [[cell text, ...], ...], "bold": [bold cells as "A1"...], "frozen": "A2" or null,
 "widths": [width of column 1, ...], "numbers": [number cells as "A2"...]}. Reads the zip container with the standard library only."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}


def column_number(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def main(path):
    with zipfile.ZipFile(path) as book:
        shared = []
        if "xl/sharedStrings.xml" in book.namelist():
            root = ET.fromstring(book.read("xl/sharedStrings.xml"))
            for si in root.findall("m:si", NS):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
        styles = ET.fromstring(book.read("xl/styles.xml"))
        fonts = styles.find("m:fonts", NS).findall("m:font", NS)
        xfs = styles.find("m:cellXfs", NS).findall("m:xf", NS)
        bold_style = {i for i, xf in enumerate(xfs)
                      if fonts[int(xf.get("fontId", "0"))].find("m:b", NS) is not None}
        sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))

    rows, bold, numbers = [], [], []
    for row in sheet.find("m:sheetData", NS).findall("m:row", NS):
        r = int(row.get("r")) - 1
        while len(rows) <= r:
            rows.append([])
        for c in row.findall("m:c", NS):
            k = column_number(c.get("r"))
            kind = c.get("t")
            if kind == "inlineStr":
                text = "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))
            elif kind == "s":
                text = shared[int(c.find("m:v", NS).text)]
            else:
                v = c.find("m:v", NS)
                text = v.text if v is not None else ""
                if v is not None and kind in (None, "n"):
                    numbers.append(c.get("r"))
            cells = rows[r]
            while len(cells) <= k:
                cells.append("")
            cells[k] = text
            if int(c.get("s", "0")) in bold_style:
                bold.append(c.get("r"))
    pane = sheet.find("m:sheetViews/m:sheetView/m:pane", NS)
    frozen = pane.get("topLeftCell") if pane is not None and pane.get("state") == "frozen" else None
    widths = []
    cols = sheet.find("m:cols", NS)
    if cols is not None:
        for col in cols.findall("m:col", NS):
            for _ in range(int(col.get("min")), int(col.get("max")) + 1):
                widths.append(float(col.get("width")))
    json.dump({"rows": rows, "bold": bold, "frozen": frozen, "widths": widths, "numbers": numbers}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
