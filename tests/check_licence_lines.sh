#!/bin/sh
# SPDX-License-Identifier: MIT
# Usage: check_licence_lines.sh SOURCE_DIR
#
# Every hand-written file of the repository that has a comment syntax opens
# with its licence line, after a #! line if it has one. Texts without one
# (Markdown, JSON, the licence itself, the empty py.typed marker), the fuzz
# corpus and the generated ABI baselines are left out. Outside a git checkout
# (an unpacked source archive) there is no list of files to check, and the
# test says so and passes.
set -eu
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "not a git checkout: nothing to check"
    exit 0
fi
missing=0
for file in $(git ls-files); do
    case "$file" in
    fuzz/corpus/* | *.md | *.json | LICENSE | *.abi | packaging/windows/README.txt | packaging/linux/README | packaging/debian/README | */py.typed) continue ;;
    # Formats of Debian's own that have no comments.
    debian/changelog | debian/copyright | debian/source/format) continue ;;
    esac
    [ -f "$file" ] || continue
    if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "no licence line near the top of $file"
        missing=$((missing + 1))
    fi
done
[ "$missing" -eq 0 ]
