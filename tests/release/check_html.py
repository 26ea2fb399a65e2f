#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the HTML manual of an unpacked Windows ZIP as a browser follows it.

Usage: check_html.py DOC_DIR KIND

KIND is the ZIP's win32 or win64. Fails, naming each fault, when a link or
a stylesheet of any page leads to no file of DOC_DIR or to no anchor of
it, when a page links Markdown, when the index does not lead to every
manual page and to the Windows notes, when a manual page has no way back
to the index or names a page of the manual, name(section), without
linking it, and when a section 3 page's SYNOPSIS does not give the
commands of KIND's own compilers (cl, and mingw-w64's gcc) or still gives
the Linux ones, or a manual page names the other kind's compiler (the
Windows notes speak of both ZIPs).
"""
import glob
import html.parser
import os
import re
import sys

COMPILERS = {"win32": "i686-w64-mingw32-gcc", "win64": "x86_64-w64-mingw32-gcc"}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.links, self.text = set(), [], []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append(attrs[name])

    def handle_data(self, data):
        self.text.append(data)


doc, kind = sys.argv[1], sys.argv[2]
own_compiler = COMPILERS[kind]
other_compiler = COMPILERS["win64" if kind == "win32" else "win32"]
files = {os.path.basename(p): p for p in glob.glob(os.path.join(doc, "*.html"))}
pages = {}
for name, path in files.items():
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    parsed = Page()
    parsed.feed(raw)
    pages[name] = (raw, parsed)

faults = []
manual = sorted(n for n in pages if re.fullmatch(r".+\.[0-9]\.html", n))
if "index.html" not in pages or "windows.html" not in pages or not manual:
    faults.append(f"{doc}: no index.html, windows.html or manual page among {sorted(pages)}")
followed = 0
for name, (raw, parsed) in sorted(pages.items()):
    for link in parsed.links:
        if re.match(r"[a-z]+:", link):
            continue
        target, _, anchor = link.partition("#")
        target = target or name
        if target.endswith(".md"):
            faults.append(f"{name}: links the Markdown file {target}")
        elif not os.path.isfile(os.path.join(doc, target)):
            faults.append(f"{name}: {link} leads to no file")
        elif anchor and (target not in pages or anchor not in pages[target][1].ids):
            faults.append(f"{name}: {link} leads to no anchor of {target}")
        else:
            followed += 1
    if name in manual or name == "windows.html":
        if "index.html" not in parsed.links:
            faults.append(f"{name}: no link back to index.html")
    if name in manual:
        # A name(section) of another page, bold, outside a link.
        for m in re.finditer(r"(<a [^>]*>)?<b>([A-Za-z_]\w*)</b>\(([0-9])\)", raw):
            target = f"{m.group(2)}.{m.group(3)}.html"
            if not m.group(1) and target in pages and target != name:
                faults.append(f"{name}: names {m.group(2)}({m.group(3)}) without a link")
    text = " ".join("".join(parsed.text).split())
    if name in manual and other_compiler in text:
        faults.append(f"{name}: a page of the {kind} ZIP names {other_compiler}")
    if name.endswith(".3.html"):
        synopsis = text.split("SYNOPSIS", 1)[-1].split("DESCRIPTION", 1)[0]
        for wanted in ("cl app.c", own_compiler + " "):
            if wanted not in synopsis:
                faults.append(f"{name}: the SYNOPSIS gives no {wanted.strip()} command")
        if "pkg-config" in synopsis or "-lviq" in synopsis:
            faults.append(f"{name}: the SYNOPSIS gives the Linux commands")
index = pages.get("index.html", ("", Page()))[1]
for name in manual + ["windows.html"]:
    if name not in index.links:
        faults.append(f"index.html: no link to {name}")

for fault in faults:
    print(f"{doc}: {fault}", file=sys.stderr)
print(f"{doc}: {len(pages)} pages, {followed} links followed, {len(faults)} faults")
sys.exit(1 if faults else 0)
