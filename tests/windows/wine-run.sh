#!/bin/sh
# wine-run.sh PREFIX ARCH LOADER (--boot | --stop | PROGRAM [ARGUMENTS...])
# Runs a test program of the Windows build under Wine: LOADER (Wine's loader
# of the program's architecture) in the prefix PREFIX of architecture ARCH
# (win32, or win64, which runs 32-bit programs too). --boot makes the prefix
# when it is not there yet and starts its Wine server; --stop ends the server.
# Message boxes are written to standard error instead of waiting for a click.
set -eu
prefix=$1 arch=$2 loader=$3
shift 3
# None of the caller's settings reach the program; the locale makes
# Windows-1252 the ANSI code page.
for variable in $(env | sed -n 's/^\(KELVOR_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
export LC_ALL=C.UTF-8
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KELVOR_MESSAGE_BOXES=stderr
case "${1-}" in
  --boot)
    # A prefix is made once; the lock keeps a second run from using it half made.
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    boot=/usr/lib/wine/wine
    [ "$arch" = win64 ] && boot=/usr/lib/wine/wine64
    if [ ! -e "$prefix/system.reg" ]; then
      "$boot" wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
    fi
    # The server and Wine's own processes are started here, away from the
    # programs' output: a program then starts in a fraction of a second, and
    # its output ends with it (the processes of a server that a program starts
    # hold its output open until they end). The server goes by itself 30 s
    # after the last program, should --stop never come.
    /usr/lib/wine/wineserver64 -p30 </dev/null >/dev/null 2>&1 || true
    "$boot" wineboot </dev/null >/dev/null 2>&1
    ;;
  --stop)
    if [ -e "$prefix/system.reg" ]; then wineserver -k 2>/dev/null || true; fi
    ;;
  *)
    exec "$loader" "$@"
    ;;
esac
