#!/bin/sh
# SPDX-License-Identifier: MIT
# viq_qemu.sh QEMU ROOT PROGRAM [ARGUMENT...]: runs a Linux program built for
# another processor under qemu-user (QEMU, such as qemu-aarch64), with the
# dynamic loader and libraries of the cross tree ROOT (Debian's
# /usr/<triple>) and no others.
#
# qemu's own QEMU_LD_PREFIX falls back to the host's folders for whatever
# ROOT lacks, /etc/ld.so.cache among them, and so to the host's libraries of
# that processor once dpkg has them (a multiarch libc6:arm64, as cross
# package builds install): a C library of another build than the loader,
# under which a program hangs in its first pthread_create. So the loader is
# started by its path, and its --library-path puts ROOT's libraries behind
# the folders the caller names in LD_LIBRARY_PATH, which it would otherwise
# ignore.
set -eu
qemu="$1"
root="$2"
shift 2
for loader in "$root"/lib/ld-linux-*.so.*; do
    [ -e "$loader" ] || {
        echo "viq_qemu.sh: no dynamic loader in $root/lib" >&2
        exit 127
    }
    break
done
exec "$qemu" "$loader" --library-path "${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$root/lib" "$@"
