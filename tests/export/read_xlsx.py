#!/usr/bin/env python3
"""Reads an .xlsx file with nothing but the standard library (zipfile and XML parsing) and
prints its first sheet as JSON: the sheet's name, the frozen rows, and every cell by
reference with its type ("s" text, "n" number), its value, its number format code and
whether it holds a formula."""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
BUILTIN = {0: "General", 1: "0", 2: "0.00", 3: "#,##0", 4: "#,##0.00", 14: "mm-dd-yy"}


def text_of(node):
    return "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))


def main(path):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        workbook = ET.fromstring(z.read("xl/workbook.xml"))
        sheet = workbook.find("m:sheets/m:sheet", NS)
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        rid = sheet.get("{%s}id" % NS["r"])
        target = next(r.get("Target") for r in rels if r.get("Id") == rid)
        shared = []
        if "xl/sharedStrings.xml" in names:
            shared = [text_of(si) for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS)]
        styles = ET.fromstring(z.read("xl/styles.xml"))
        formats = dict(BUILTIN)
        for nf in styles.findall("m:numFmts/m:numFmt", NS):
            formats[int(nf.get("numFmtId"))] = nf.get("formatCode")
        xfs = [int(xf.get("numFmtId", "0")) for xf in styles.findall("m:cellXfs/m:xf", NS)]
        bold = [False] * len(xfs)
        fonts = [f.find("m:b", NS) is not None for f in styles.findall("m:fonts/m:font", NS)]
        for i, xf in enumerate(styles.findall("m:cellXfs/m:xf", NS)):
            bold[i] = fonts[int(xf.get("fontId", "0"))]
        ws = ET.fromstring(z.read("xl/" + target.lstrip("/").replace("xl/", "", 1)))
        cells = {}
        for c in ws.iter("{%s}c" % NS["m"]):
            kind = c.get("t", "n")
            style = int(c.get("s", "0"))
            v = c.find("m:v", NS)
            if kind == "s":
                value, kind = shared[int(v.text)], "s"
            elif kind == "inlineStr":
                value, kind = text_of(c.find("m:is", NS)), "s"
            elif kind == "str":
                value, kind = v.text or "", "s"
            else:
                value = float(v.text)
            cells[c.get("r")] = {"t": kind, "v": value, "fmt": formats.get(xfs[style], "?"), "bold": bold[style],
                                 "f": c.find("m:f", NS) is not None}
        pane = ws.find("m:sheetViews/m:sheetView/m:pane", NS)
        frozen = int(float(pane.get("ySplit", "0"))) if pane is not None and pane.get("state") == "frozen" else 0
        json.dump({"sheet": sheet.get("name"), "frozenRows": frozen, "cells": cells}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
