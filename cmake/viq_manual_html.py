#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The HTML manual of a Windows ZIP, one file at a time.

Usage: viq_manual_html.py page MANDOC PAGE KIND OUT PAGE_NAME...
       viq_manual_html.py markdown DOCUMENT OUT

`page` renders the manual page PAGE (roff) for the ZIP of KIND (win32 or
win64) with mandoc: its SYNOPSIS says what a Windows user of that ZIP
compiles and links, in place of the Linux pkg-config line, every
"name(section)" of a page among PAGE_NAME... (file names such as
viqc_rtfree.3) links to that page's HTML, and a line at the top leads back
to index.html. A SYNOPSIS that still speaks of pkg-config afterwards stops
the build, so that no page reaches a ZIP with the Linux commands.

`markdown` writes DOCUMENT (a Markdown file of docs/) as HTML: headings,
paragraphs, bullet lists, tables, fenced code, and the inline code, bold
and links that docs/ uses; links to other .md files point to their .html.
"""
import html
import re
import subprocess
import sys

NAV = '<p class="nav"><a href="index.html">viqlib manual</a></p>\n'

# The ZIP's own compilers, and the Visual C++ prompt that matches its DLLs.
KINDS = {
    "win32": ("i686\\-w64\\-mingw32\\-gcc \\-D_WIN32_WINNT=0x0500", "an x86"),
    "win64": ("x86_64\\-w64\\-mingw32\\-gcc", "an x64"),
}


def windows_link_line(kind, libraries):
    """The roff words that replace the pkg-config line: the cl and mingw-w64
    commands that link LIBRARIES, and the DLLs that go beside the program."""
    gcc, prompt = KINDS[kind]
    lib_files = " ".join(f"lib\\e{name}.lib" for name in libraries)
    dll_a = " ".join(f"lib/lib{name}.dll.a" for name in libraries)
    dlls = "\nand\n".join(f".B {name}.dll" for name in libraries)
    return (f'.IR "cl app.c /I include {lib_files}"\n'
            f"(Visual C++, from {prompt} prompt) or\n"
            f'.IR "{gcc} app.c \\-Iinclude {dll_a} \\-o app.exe"\n'
            "(mingw-w64), in the folder that the ZIP unpacks to, with\n"
            f"{dlls}\nof its\n.B bin\nfolder beside the program")


def windows_synopsis(roff, kind):
    linux = re.compile(r'\.IR "cc app\.c \$\(pkg\\-config \\-\\-cflags \\-\\-libs (viqlib|viqc)\)" ,\n'
                       r'which gives\n\.BR (?:"\\-lviqlib \\-lviqc"|\\-lviqc) ?([.,;]?)')
    roff = linux.sub(lambda m: windows_link_line(kind, ["viqlib", "viqc"] if m.group(1) == "viqlib"
                                                 else ["viqc"]) + m.group(2), roff)
    roff = roff.replace("needs only\n.BR \\-lviqc", "needs only\n.B viqc.lib\nor\n.B libviqc.dll.a\nand\n.BR viqc.dll")
    synopsis = roff.split("\n.SH SYNOPSIS", 1)[1].split("\n.SH ", 1)[0]
    if "pkg\\-config" in synopsis or "\\-lviq" in synopsis:
        raise SystemExit(f"viq_manual_html.py: a SYNOPSIS form without its Windows text:\n{synopsis}")
    return roff


def link_pages(page_html, names, own):
    """Each bold name(section) of a page of the manual, as a link to it."""
    def link(m):
        target = f"{m.group(1)}.{m.group(2)}"
        if target not in names or target == own:
            return m.group(0)
        return f'<a href="{target}.html">{m.group(0)}</a>'
    page_html = re.sub(r"<b>([A-Za-z_][A-Za-z0-9_]*)</b>\(([0-9])\)", link, page_html)
    page_html = page_html.replace("<i>doc\\windows.html</i>",
                                  '<a href="windows.html"><i>doc\\windows.html</i></a>')
    return page_html.replace("<body>\n", "<body>\n" + NAV, 1)


def page(mandoc, path, kind, out, names):
    with open(path, encoding="utf-8") as f:
        roff = windows_synopsis(f.read(), kind)
    rendered = subprocess.run([mandoc, "-T", "html", "-O", "style=manual.css"], input=roff,
                              capture_output=True, text=True, check=True).stdout
    own = path.replace("\\", "/").rsplit("/", 1)[-1]
    with open(out, "w", encoding="utf-8") as f:
        f.write(link_pages(rendered, set(names), own))


def slug(title):
    """The anchor of a heading, as GitHub makes it."""
    return re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")


def inline(text):
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append(f"<code>{html.escape(part[1:-1])}</code>")
            continue
        part = html.escape(part, quote=False)
        part = re.sub(r"\*\*(.+?)\*\*", r"<b>\1</b>", part)

        def link(m):
            target = re.sub(r"\.md(#|$)", r".html\1", m.group(2))
            return f'<a href="{html.escape(target)}">{m.group(1)}</a>'
        out.append(re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", link, part))
    return "".join(out)


def cells(row):
    return [c.strip() for c in row.strip().strip("|").split("|")]


def markdown(path, out):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    body, title, i = [], "", 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            end = lines.index("```", i + 1)
            body.append("<pre>" + html.escape("\n".join(lines[i + 1:end])) + "</pre>")
            i = end + 1
        elif m := re.match(r"(#{1,6}) (.*)", line):
            level, text = len(m.group(1)), m.group(2)
            title = title or re.sub(r"`", "", text)
            body.append(f'<h{level} id="{slug(re.sub(r"`", "", text))}">{inline(text)}</h{level}>')
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            head = "".join(f"<th>{inline(c)}</th>" for c in rows[0])
            rest = "".join("<tr>" + "".join(f"<td>{inline(c)}</td>" for c in r) + "</tr>\n"
                           for r in rows[2:])
            body.append(f"<table>\n<tr>{head}</tr>\n{rest}</table>")
        elif line.startswith("- "):
            items = []
            while i < len(lines) and (lines[i].startswith("- ") or lines[i].startswith("  ")):
                if lines[i].startswith("- "):
                    items.append(lines[i][2:])
                else:
                    items[-1] += " " + lines[i].strip()
                i += 1
            body.append("<ul>\n" + "".join(f"<li>{inline(t)}</li>\n" for t in items) + "</ul>")
        else:
            text = []
            while i < len(lines) and lines[i].strip() and not re.match(r"(```|#|\||- )", lines[i]):
                text.append(lines[i])
                i += 1
            body.append("<p>" + inline(" ".join(text)) + "</p>")
    with open(out, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
                f"<title>{html.escape(title)}</title>\n"
                '<link rel="stylesheet" href="manual.css">\n</head>\n<body>\n' + NAV
                + "\n".join(body) + "\n</body>\n</html>\n")


if __name__ == "__main__":
    if sys.argv[1] == "page":
        page(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    elif sys.argv[1] == "markdown":
        markdown(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
