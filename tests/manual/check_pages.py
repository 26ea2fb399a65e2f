#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the manual pages against the code and the release.

Usage: check_pages.py SOURCE_DIR CHECK [ARGUMENT...]

  lint              mandoc -T lint and man --warnings find nothing in any page
  title VERSION     every .TH line names its page, VERSION and the date that
                    CHANGELOG.md gives VERSION
  exports           every export of the .def files has a page with the
                    sections a user looks for, and every SEE ALSO names a page
  codes             the pages name the result codes that viqlib.h defines:
                    each function's RETURN VALUE the codes its header comment
                    returns, viqlib(3) all of them with their values
  install BUILD     `cmake --install BUILD` into a fresh prefix, and man -M
                    finds every page there
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]
MAN3 = os.path.join(SOURCE, "docs", "man")
PAGES = sorted(os.path.join(MAN3, f) for f in os.listdir(MAN3) if re.fullmatch(r"\w+\.3", f))
PAGES.append(os.path.join(SOURCE, "tools", "viqmsg", "viqmsg.1"))
failures = []


def fail(message):
    failures.append(message)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def page_name(path):
    return os.path.basename(path).rsplit(".", 1)


def sections(path):
    """The page's text by .SH heading."""
    found, current = {}, None
    for line in read(path).splitlines():
        m = re.match(r'\.SH\s+"?([^"]+)"?\s*$', line)
        if m:
            current = m.group(1).strip()
            found[current] = []
        elif current:
            found[current].append(line)
    return {k: "\n".join(v) for k, v in found.items()}


def def_exports(path):
    names, in_exports = [], False
    for line in read(path).splitlines():
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            in_exports = True
        elif in_exports and line:
            names.append(line.split()[0])
    return names


def check_lint():
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    for page in PAGES:
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page],
                              capture_output=True, text=True)
        if lint.returncode != 0 or lint.stdout or lint.stderr:
            fail(f"mandoc -T lint {page}:\n{lint.stdout}{lint.stderr}")
        # mandoc's HTML doubles the line breaks of an example line that
        # opens with a space, and drops its blank lines: \& and .sp keep both.
        for body in re.findall(r"^\.EX\n(.*?)^\.EE", read(page), re.M | re.S):
            for line in body.splitlines():
                if line == "" or line.startswith(" "):
                    fail(f"{page}: example line {line!r}: write .sp for a blank line, "
                         "\\& before leading spaces")
        shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                               text=True, env=env)
        if shown.returncode != 0 or shown.stderr:
            fail(f"man --warnings -l {page}:\n{shown.stderr}")
        elif "NAME" not in shown.stdout:
            fail(f"man -l {page} shows no NAME section")


def check_title(version):
    m = re.search(r"^## \[" + re.escape(version) + r"\] - (\d{4}-\d{2}-\d{2})\s*$",
                  read(os.path.join(SOURCE, "CHANGELOG.md")), re.M)
    if not m:
        fail(f"CHANGELOG.md has no '## [{version}] - YYYY-MM-DD' entry")
        return
    date = m.group(1)
    for page in PAGES:
        name, section = page_name(page)
        th = [l for l in read(page).splitlines() if l.startswith(".TH ")]
        expected = f'.TH {name.upper()} {section} {date} "viqlib {version}"'
        if len(th) != 1 or not th[0].startswith(expected):
            fail(f"{page}: expected one line opening with {expected}, found {th}")


def check_exports():
    exports = []
    for def_file in ("viq/viqlib/viqlib.def", "viq/companion/viqc.def"):
        exports += def_exports(os.path.join(SOURCE, def_file))
    if len(exports) < 7:
        fail(f"the .def files export only {exports}")
    documented = {page_name(p)[0] for p in PAGES if p.endswith(".3")}
    for name in exports:
        if name not in documented:
            fail(f"{name} is exported and has no page docs/man/{name}.3")
    for name in documented - set(exports) - {"viqlib"}:
        fail(f"docs/man/{name}.3 documents {name}, which no .def file exports")
    known = {f"{n}({s})" for n, s in (page_name(p) for p in PAGES)}
    required = ["NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "EXAMPLES", "SEE ALSO"]
    for page in PAGES:
        if not page.endswith(".3"):
            continue
        name = page_name(page)[0]
        found = sections(page)
        for heading in required:
            if heading not in found:
                fail(f"{page}: no {heading} section")
        if list(found)[: len(required)] != required:
            fail(f"{page}: sections {list(found)}, expected {required} in this order")
        synopsis = found.get("SYNOPSIS", "")
        if "#include <viq/" not in synopsis or not re.search(r"\\-l(viqlib|viqc)", synopsis):
            fail(f"{page}: SYNOPSIS lacks the #include or the link line")
        if name != "viqlib" and not re.search(r"\b" + name + r"\(", synopsis):
            fail(f"{page}: SYNOPSIS does not declare {name}()")
        if not found.get("NAME", "").strip().startswith(name + r" \- "):
            fail(f"{page}: NAME does not open with '{name} \\- '")
        for ref, section in re.findall(r"\.BR\s+(\w+)\s+\((\d)\)", found.get("SEE ALSO", "")):
            if f"{ref}({section})" not in known:
                fail(f"{page}: SEE ALSO names {ref}({section}), which is no page here")


def header_codes():
    """NET_ERR_ name -> value, and function -> codes its comment returns."""
    header = read(os.path.join(SOURCE, "include", "viq", "viqlib.h"))
    values = {n: int(v, 16) for n, v in re.findall(r"#define (NET_ERR_\w+) (0x[0-9A-Fa-f]+)u", header)}
    returns = {}
    for comment, function in re.findall(r"/\*((?:(?!\*/).)*)\*/\s*VIQLIB_EXTERN[^(]*?(\w+)\(",
                                        header, re.S):
        returns[function] = set(re.findall(r"Returns (NET_ERR_\w+)", comment))
    return values, returns


def check_codes():
    values, returns = header_codes()
    if not values or set(returns) != {"net_create_authmsg", "net_parse_authmsg"}:
        fail(f"viqlib.h: read codes {values} and functions {sorted(returns)}")
        return
    for function, codes in returns.items():
        text = sections(os.path.join(MAN3, function + ".3")).get("RETURN VALUE", "")
        named = set(re.findall(r"NET_ERR_\w+", text))
        if named != codes:
            fail(f"{function}(3) RETURN VALUE names {sorted(named)}, viqlib.h returns {sorted(codes)}")
        if not re.search(r"^\.B 0$", text, re.M):
            fail(f"{function}(3) RETURN VALUE does not say what 0 means")
    overview = read(os.path.join(MAN3, "viqlib.3"))
    table = dict((n, int(v, 16)) for v, n in re.findall(r"^(0x[0-9A-Fa-f]+)\t(NET_ERR_\w+)\t", overview, re.M))
    if table != values:
        fail(f"viqlib(3)'s table of codes {table} differs from viqlib.h's {values}")
    for page in PAGES:
        for code in set(re.findall(r"NET_ERR_\w+", read(page))) - set(values):
            fail(f"{page} names {code}, which viqlib.h does not define")


def check_install(build):
    prefix = tempfile.mkdtemp(prefix="viq-manual-")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    manpath = os.path.join(prefix, "share", "man")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    for page in PAGES:
        name, section = page_name(page)
        where = subprocess.run(["man", "-M", manpath, "-w", section, name], capture_output=True,
                               text=True, env=env)
        if where.returncode != 0 or not where.stdout.startswith(manpath + "/"):
            fail(f"man -M {manpath} -w {section} {name}: {where.stdout}{where.stderr}")
    shown = subprocess.run(["man", "-M", manpath, "3", "net_parse_authmsg"], capture_output=True,
                           text=True, env=env)
    if "net_parse_authmsg - split a received VIQ authentication message" not in shown.stdout:
        fail(f"man -M {manpath} 3 net_parse_authmsg shows:\n{shown.stdout}{shown.stderr}")
    subprocess.run(["rm", "-rf", prefix], check=True)


check = sys.argv[2]
if check == "lint":
    check_lint()
elif check == "title":
    check_title(sys.argv[3])
elif check == "exports":
    check_exports()
elif check == "codes":
    check_codes()
elif check == "install":
    check_install(sys.argv[3])
else:
    sys.exit(f"unknown check {check}")
for message in failures:
    print(message, file=sys.stderr)
if failures:
    sys.exit(1)
print(f"{check}: {len(PAGES)} pages checked")
