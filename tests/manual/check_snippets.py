#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds every C and C++ snippet of the documents with the commands they give.

Usage: check_snippets.py SOURCE_DIR [--linux BUILD_DIR] [--windows BUILD_DIR]
           [--mingw-gcc CC] [--mingw-gxx CXX] [--clang CLANG] [--skip-windows]
           [--run-windows COMMAND...]

Snippets are the ```c and ```cpp blocks of README.md, docs/*.md,
tools/viqmsg/README.md and packaging/windows/README.txt, and the .EX blocks
of the manual pages' EXAMPLES. A snippet whose first line is a comment that
opens with "Fragment" is put inside main(); any other one is a whole
program, which is run too and must exit with 0.

Each is built with the commands its own document gives for app.c or
app.cpp (in its sh and bat blocks, and in a page's SYNOPSIS), from a folder
laid out as the user has it: a Linux snippet against `cmake --install` of
the native BUILD_DIR with pkg-config pointed there; a Windows snippet (one
from a Windows document, or one that includes <windows.h>) from a folder
laid out as the unpacked ZIP. With --windows the ZIP is `cmake --install`
of that Windows build: mingw-w64's commands build and link, and the
programs run beside the DLLs through --run-windows (Wine). Without it they
compile only, against the source tree's headers. `cl` commands compile with
clang in MSVC mode (--target=i686-pc-windows-msvc), which stands in for
Visual C++; with no Microsoft runtime or SDK here, they compile and do not
link, on mingw-w64's Windows headers. -Werror is added to every command.
Without --linux the Linux snippets are left out, and with --skip-windows
the Windows ones; every snippet is still read and classified.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("source")
parser.add_argument("--linux")
parser.add_argument("--windows")
parser.add_argument("--mingw-gcc", default="i686-w64-mingw32-gcc")
parser.add_argument("--mingw-gxx", default="i686-w64-mingw32-g++")
parser.add_argument("--clang", default="clang")
parser.add_argument("--skip-windows", action="store_true")
parser.add_argument("--run-windows", nargs=argparse.REMAINDER)
args = parser.parse_args()
SOURCE = os.path.abspath(args.source)
WINDOWS_DOCS = {"docs/windows.md", "packaging/windows/README.txt"}


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def unroff(line):
    """An .EX line as the reader sees it."""
    for escape, text in ((r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", ""), (r"\e", "\\")):
        line = line.replace(escape, text)
    return line


def command_lines(text):
    """The commands of a shell or batch block, without comments and prompts;
    a line that ends in a backslash goes on on the next, as in the shell."""
    for line in re.sub(r"\\\n\s*", " ", text).splitlines():
        line = re.sub(r"\s+#\s.*$", "", line).strip()
        if line and not line.startswith("#"):
            yield line


def markdown(path):
    text = read(path)
    snippets, commands = [], []
    for info, body in re.findall(r"^```(\w*)[^\n]*\n(.*?)^```", text, re.M | re.S):
        if info in ("c", "cpp", "c++"):
            snippets.append(("cpp" if info != "c" else "c", body))
        elif info in ("sh", "bat", "bash", "console"):
            commands.extend(command_lines(body))
    return snippets, commands


def manual_page(path):
    text = read(path)
    snippets, commands = [], []
    examples = text.split("\n.SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0] if ".SH EXAMPLES" in text else ""
    for body in re.findall(r"^\.EX\n(.*?)^\.EE", examples, re.M | re.S):
        # A blank line is written .sp, which mandoc keeps in HTML.
        lines = ("" if l == ".sp" else unroff(l) for l in body.splitlines())
        snippets.append(("c", "\n".join(lines) + "\n"))
    synopsis = text.split("\n.SH SYNOPSIS", 1)[1].split("\n.SH ", 1)[0]
    commands.extend(unroff(c) for c in re.findall(r'"((?:cc|c\+\+) app\.c[^"]*)"', synopsis))
    return snippets, commands


def documents():
    paths = ["README.md", "tools/viqmsg/README.md", "packaging/windows/README.txt"]
    paths += sorted(os.path.relpath(p, SOURCE) for p in glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    for path in paths:
        yield path, markdown(path)
    for page in sorted(glob.glob(os.path.join(SOURCE, "docs", "man", "*.3"))):
        path = os.path.relpath(page, SOURCE)
        yield path, manual_page(path)


def is_fragment(code):
    first = code.lstrip().split("\n", 1)[0]
    return re.match(r"(/\*|//)\s*Fragment\b", first, re.I) is not None


def wrapped(language, code):
    """A fragment inside main(), its #include lines before it."""
    includes = [l for l in code.splitlines() if l.startswith("#include")]
    body = [l for l in code.splitlines() if not l.startswith("#include")]
    main = "int main(void)" if language == "c" else "int main()"
    return "\n".join(includes + [main, "{"] + body + ["    return 0;", "}", ""])


def install(build):
    prefix = tempfile.mkdtemp(prefix="viq-snippets-")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    return prefix


def run(command, cwd, env=None, shell=False):
    done = subprocess.run(command, cwd=cwd, env=env, shell=shell, capture_output=True, text=True,
                          executable="/bin/bash" if shell else None)
    return done.returncode, done.stdout + done.stderr


def without_linking(words):
    """A GCC command line that compiles only: no libraries, no -o."""
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif not (word.endswith(".a") or word.startswith(("-l", "-L", "-Wl,", "-static"))):
            kept.append(word)
    return kept + ["-c"]


def shell_command(command, windows):
    """The command to run for a document's COMMAND, and whether it links."""
    if command.startswith("cl "):
        # clang's cl driver takes cl's options; mingw-w64's headers stand in
        # for the SDK's and the C runtime's.
        words = shlex.split(command.replace("\\", "/"))[1:]
        return shlex.join([args.clang, "--driver-mode=cl", "--target=i686-pc-windows-msvc",
                           "-imsvc", "/usr/i686-w64-mingw32/include",
                           "/clang:-fgnuc-version=4.2.1", "/D_X86_", "/c", "-Werror"]
                          + [w for w in words if not w.endswith(".lib")]), False
    if not windows:
        return command + " -Werror", True
    words = shlex.split(command)
    # A command for the machine of the given compilers (and of the install)
    # runs with them; one for another machine only compiles, with its own.
    machine = os.path.basename(args.mingw_gcc).split("-w64-")[0] + "-"
    link = windows_prefix is not None and words[0].startswith(machine)
    if words[0].startswith(machine):
        words[0] = args.mingw_gxx if words[0].endswith("g++") else args.mingw_gcc
    rest = words[1:] if link else without_linking(words[1:])
    return shlex.join([words[0], "-Werror"] + rest), link


failures, built, ran, compiled_only = [], 0, 0, 0
linux_prefix = install(args.linux) if args.linux else None
windows_prefix = install(args.windows) if args.windows else None
work_root = tempfile.mkdtemp(prefix="viq-snippet-work-")
found = 0

for path, (snippets, commands) in documents():
    # Every page shows a program; none found means the reading went wrong.
    if path.startswith("docs/man/") and not snippets:
        failures.append(f"{path}: no .EX ... .EE example under EXAMPLES")
    for number, (language, code) in enumerate(snippets, 1):
        found += 1
        name = f"{path} snippet {number} ({language})"
        source_name = "app.c" if language == "c" else "app.cpp"
        windows = path in WINDOWS_DOCS or "<windows.h>" in code
        whole = not is_fragment(code)
        if whole and not re.search(r"\bint\s+main\s*\(", code):
            failures.append(f"{name}: neither a whole program (no main) nor marked as a fragment")
            continue
        mine = [c for c in commands if re.search(r"(^|\s)" + re.escape(source_name) + r"(\s|$)", c)]
        compilers = ("i686-w64-mingw32-", "x86_64-w64-mingw32-", "cl ") if windows else (
            "cc ", "c++ ", "gcc ", "g++ ", "clang")
        mine = [c for c in mine if c.startswith(compilers)]
        if not mine:
            failures.append(f"{name}: its document gives no command that builds {source_name}")
            continue
        if (not windows and not linux_prefix) or (windows and args.skip_windows):
            continue
        work = tempfile.mkdtemp(dir=work_root)
        if windows:
            # The folder that the ZIP unpacks to, or its headers alone.
            for folder in ("include", "lib", "bin"):
                origin = os.path.join(windows_prefix, folder) if windows_prefix else (
                    os.path.join(SOURCE, folder) if folder == "include" else None)
                if origin:
                    os.symlink(origin, os.path.join(work, folder))
        with open(os.path.join(work, source_name), "w") as f:
            f.write(code if whole else wrapped(language, code))
        for command in mine:
            line, link = shell_command(command, windows)
            env = dict(os.environ)
            if linux_prefix:
                env["PKG_CONFIG_PATH"] = os.path.join(linux_prefix, "lib", "pkgconfig")
            status, output = run(line, work, env=env, shell=True)
            if status != 0:
                failures.append(f"{name}: `{line}` failed:\n{output}")
                continue
            built += 1
            if not link:
                compiled_only += 1
                continue
            if not whole:
                continue
            out = re.search(r"(?:^|\s)-o\s+(\S+)", command)
            program = os.path.join(work, out.group(1) if out else ("a.exe" if windows else "a.out"))
            if windows:
                if not args.run_windows:
                    continue
                for dll in glob.glob(os.path.join(windows_prefix, "bin", "*.dll")):
                    shutil.copy(dll, work)
                status, output = run(args.run_windows + [os.path.basename(program)], work)
            else:
                env["LD_LIBRARY_PATH"] = os.path.join(linux_prefix, "lib")
                status, output = run([program], work, env=env)
            if status != 0:
                failures.append(f"{name}: {program} built by `{command}` exited with {status}:\n{output}")
            else:
                ran += 1

for prefix in (linux_prefix, windows_prefix, work_root):
    if prefix:
        shutil.rmtree(prefix, ignore_errors=True)
for message in failures:
    print(message, file=sys.stderr)
print(f"{found} snippets found; {built} builds, {compiled_only} of them compile-only; {ran} programs run")
sys.exit(1 if failures else 0)
