#!/bin/sh
# Usage: wine_run.sh WINE PREFIX VERSION PROGRAM [ARGUMENT...]
#
# Runs a Windows program under Wine, in the Wine prefix PREFIX, with Wine
# reporting itself as VERSION (win2k, winxp or win2003). The prefix is made on
# first use and kept; concurrent first uses wait for one another. Needs no
# display, and keeps Wine's own diagnostics out of the program's output.
set -eu

wine=$1
prefix=$2
version=$3
shift 3

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: nothing here is .NET or HTML, and Wine would otherwise
# offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

ready="$prefix/.viq-ready-$version"
if [ ! -e "$ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -e "$ready" ]; then
            log="$prefix.log"
            # What an interrupted first run left behind is not a prefix.
            rm -rf "$prefix"
            wineserver="$(dirname "$wine")/wineserver"
            [ -x "$wineserver" ] || wineserver=wineserver
            # The registry reaches the disk when the wine server ends: wait
            # for that before the prefix counts as made.
            if ! { "$wine" wineboot --init &&
                "$wine" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$version" /f &&
                "$wineserver" -w; } >"$log" 2>&1; then
                echo "wine_run.sh: could not make the Wine prefix $prefix:" >&2
                cat "$log" >&2
                exit 1
            fi
            touch "$ready"
        fi
    ) 9>"$prefix.lock"
fi

# Wine 8.0 itself now and then dies of SIGSEGV (status 139) on its way out
# of a finished program, when many run at once: about one run in a few
# hundred here. A crash of the Windows program is not that: Wine reports it
# as an unhandled exception and exits with another status. So a 139 is run
# once more, unless standard input is a pipe that the first run has used up.
status=0
"$wine" "$@" || status=$?
if [ "$status" -eq 139 ] && [ ! -p /dev/stdin ]; then
    echo "wine_run.sh: wine died of SIGSEGV; running $1 once more" >&2
    status=0
    "$wine" "$@" || status=$?
fi
exit "$status"
