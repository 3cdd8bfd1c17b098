#!/bin/sh
# wine-run.sh PREFIX ARCH LOADER (--boot | --stop | [NAME=VALUE...] PROGRAM [ARGUMENTS...]
#                                 | --peers-start STATE BIN ECHO LINE SILENT | --peers-stop STATE)
# Runs a test program of the Windows build under Wine: LOADER (Wine's loader
# of the program's architecture) in the prefix PREFIX of architecture ARCH
# (win32, or win64, which runs 32-bit programs too), with the settings
# NAME=VALUE. --boot makes the prefix when it is not there yet and starts its
# Wine server; --stop ends the server. Message boxes are written to standard
# error instead of waiting for a click.
#
# --peers-start puts the other ends of the serial tests' lines behind COM
# ports of the running prefix, each on a pseudo-terminal, from the Linux
# build's programs in BIN: the echo peer behind ECHO (COMn), a simulated
# QT510 at 115200 behind LINE, one that never answers behind SILENT. They
# stay, and a Wine process keeps the server up, until --peers-stop STATE, or
# until the caller of --peers-start ends; then each port's link is put back
# as it was. STATE is a folder of their own (their output, the printers'
# traffic).
set -eu
prefix=$1 arch=$2 loader=$3
shift 3
# None of the caller's settings reach the program; the locale makes
# Windows-1252 the ANSI code page.
for variable in $(env | sed -n 's/^\(KELVOR_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
export LC_ALL=C.UTF-8
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KELVOR_MESSAGE_BOXES=stderr
boot=/usr/lib/wine/wine
[ "$arch" = win64 ] && boot=/usr/lib/wine/wine64

# alive PID WORD: PID runs, with WORD in its command line (so not a process
# that took the number of one that ended, nor one that ended unreaped).
alive() {
  [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' < "/proc/$1/cmdline" | grep -qF -- "$2"
}

# release STATE: undoes what the peers' keeper left in STATE, as far as it is
# still there: a port's link goes back to what it was while it is still the
# peer's; each process is ended (killed after 5 s).
release() {
  if [ -f "$1/links" ]; then
    while read -r name ours old; do
      [ "$(readlink "$prefix/dosdevices/$name" 2>/dev/null)" = "$ours" ] || continue
      if [ "$old" = - ]; then rm -f "$prefix/dosdevices/$name"; else ln -sfn "$old" "$prefix/dosdevices/$name"; fi
    done < "$1/links"
    rm -f "$1/links"
  fi
  [ -f "$1/processes" ] || return 0
  left=
  while read -r pid word; do
    if alive "$pid" "$word"; then
      kill "$pid" 2>/dev/null || true
      left="$left $pid:$word"
    fi
  done < "$1/processes"
  for _ in $(seq 50); do
    running=
    for entry in $left; do
      if alive "${entry%%:*}" "${entry#*:}"; then running="$running $entry"; fi
    done
    left=$running
    [ -n "$left" ] || break
    sleep 0.1
  done
  for entry in $left; do kill -9 "${entry%%:*}" 2>/dev/null || true; done
  rm -f "$1/processes"
}

# end_peers STATE: the keeper asked to end (it releases STATE), and STATE
# released should it not have ended within 10 s.
end_peers() {
  if [ -f "$1/keeper" ]; then
    read -r pid < "$1/keeper"
    if alive "$pid" --peers-keep; then kill "$pid"; fi
    for _ in $(seq 100); do
      alive "$pid" --peers-keep || break
      sleep 0.1
    done
  fi
  release "$1"
}

# start_peer STATE ROLE PROGRAM ARGUMENTS...: the program in the background,
# its output in STATE/ROLE.out and .err.
start_peer() {
  state=$1 role=$2
  shift 2
  "$@" > "$state/$role.out" 2> "$state/$role.err" &
  echo "$! $(basename "$1")" >> "$state/processes"
  echo "$!" > "$state/$role.pid"
}

# map_port STATE ROLE PORT: PORT of the prefix is the device that ROLE's
# program printed as its first line.
map_port() {
  read -r pid < "$1/$2.pid"
  for _ in $(seq 50); do
    [ -s "$1/$2.out" ] && break
    # Ended (unreaped) or gone: it has nothing more to print.
    case $(ps -o stat= -p "$pid") in '' | Z*) break ;; esac
    sleep 0.1
  done
  device=$(head -n 1 "$1/$2.out")
  case $device in
    /dev/*) ;;
    *) echo "wine-run: the $2 peer did not start: $(cat "$1/$2.err")"; exit 1 ;;
  esac
  name=$(echo "$3" | tr '[:upper:]' '[:lower:]')
  old=$(readlink "$prefix/dosdevices/$name" 2>/dev/null) || old=-
  echo "$name $device $old" >> "$1/links"
  ln -sfn "$device" "$prefix/dosdevices/$name"
  echo "$3 = $device ($2)"
}

case "${1-}" in
  --boot)
    # A prefix is made once; the lock keeps a second run from using it half
    # made. Nothing started here inherits the lock: the server would hold it
    # and keep the next run waiting until the server ends.
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$prefix/system.reg" ]; then
      "$boot" wineboot -i </dev/null >/dev/null 2>&1 9>&-
      wineserver -w
    fi
    # The server and Wine's own processes are started here, away from the
    # programs' output: a program then starts in a fraction of a second, and
    # its output ends with it (the processes of a server that a program starts
    # hold its output open until they end). The server goes by itself 30 s
    # after the last program, should --stop never come.
    /usr/lib/wine/wineserver64 -p30 </dev/null >/dev/null 2>&1 9>&- || true
    "$boot" wineboot </dev/null >/dev/null 2>&1 9>&-
    ;;
  --stop)
    if [ -e "$prefix/system.reg" ]; then wineserver -k 2>/dev/null || true; fi
    ;;
  --peers-start)
    [ $# -eq 6 ] || { echo "wine-run: --peers-start STATE BIN ECHO LINE SILENT" >&2; exit 2; }
    state=$2
    # What an earlier run left, should its stop never have come.
    end_peers "$state"
    rm -rf "$state"
    mkdir -p "$state"
    # The keeper has a session of its own, away from the terminal's signals
    # and from the test's output, which ctest waits to see closed.
    shift
    setsid sh "$0" "$prefix" "$arch" "$loader" --peers-keep "$PPID" "$@" < /dev/null > "$state/keeper.log" 2>&1 &
    for _ in $(seq 100); do
      [ -e "$state/ready" ] && break
      [ -e "$state/keeper" ] && ! alive "$(cat "$state/keeper")" --peers-keep && break
      sleep 0.1
    done
    cat "$state/keeper.log"
    [ -e "$state/ready" ]
    ;;
  --peers-keep)
    watched=$2 state=$3 bin=$4
    echo "$$" > "$state/keeper"
    stopping=
    trap 'stopping=1' TERM INT HUP
    trap 'exec 7>&-; release "$state"; wait' EXIT
    start_peer "$state" echo "$bin/kelvor-echo-peer"
    start_peer "$state" line "$bin/kelvor-printer-sim" --model QT510 --baud 115200 --mf-size 8192 --sb-size 4096 \
      --log "$state/line-traffic.txt"
    start_peer "$state" silent "$bin/kelvor-printer-sim" --model QT510 --baud 115200 --fault silent \
      --log "$state/silent-traffic.txt"
    # Made while the server runs, the links last as long as it does (it may
    # make them anew when it starts); it goes 30 s after the last Wine
    # process, so one stays here, reading a pipe that ends with the keeper.
    map_port "$state" echo "$5"
    map_port "$state" line "$6"
    map_port "$state" silent "$7"
    mkfifo "$state/hold"
    "$boot" cmd.exe /c "set /p x=" < "$state/hold" > "$state/holder.out" 2>&1 &
    echo "$! cmd.exe" >> "$state/processes"
    exec 7> "$state/hold"
    echo ready > "$state/ready"
    while [ -z "$stopping" ] && kill -0 "$watched" 2>/dev/null; do sleep 0.2; done
    ;;
  --peers-stop)
    end_peers "$2"
    ;;
  *)
    # The settings before the program reach it.
    while [ $# -gt 0 ]; do
      case $1 in
        [A-Za-z_]*=*) export "${1?}"; shift ;;
        *) break ;;
      esac
    done
    exec "$loader" "$@"
    ;;
esac
