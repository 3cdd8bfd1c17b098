#!/usr/bin/env bash
# The road of a Windows host under Wine, verified on the Linux side.
#
#   wine-road.sh road   CROSS_BUILD LINUX_BUILD SCRATCH   the host's whole road (kelvor_host.exe)
#   wine-road.sh probe  CROSS_BUILD LINUX_BUILD SCRATCH [RATE [OPTION]]
#                                                       com_probe.exe against the simulator at RATE
#   wine-road.sh exports CROSS_BUILD                    the export table of Kelvor.dll against its .def
#   wine-road.sh program CROSS_BUILD LINUX_BUILD SCRATCH FOLDER EXE [ARG...]
#                                                       another host, FOLDER/EXE, on the road's set-up
#
# CROSS_BUILD is a build folder of the cross build (Kelvor.dll, the stand-in
# DLLs, the templates, kelvor_host.exe and com_probe.exe in its bin/), 32-bit
# or 64-bit; LINUX_BUILD a Linux build folder (kelvor-printer-sim and kelvor in
# its bin/). SCRATCH holds the Wine prefix (prefix-win32 or prefix-win64, made
# on first use and kept for the next run) and the run's folder (run-win32 or
# run-win64, made anew each time). The simulated printer runs on a
# pseudo-terminal that the prefix maps to COM1. KELVOR_WINE_ARCH=win64 runs
# a 32-bit build in a 64-bit prefix (as a 32-bit host runs on 64-bit Windows),
# so that one prefix serves both builds; KELVOR_WINE_PREFIX names a prefix to
# use instead of SCRATCH's (made when it is not there, never removed; its
# server is stopped before and after the run).
#
# The road: kelvor_host.exe beside Kelvor.dll, the stand-ins and a signing key
# made here by `kelvor key make`; the current folder holds the "Arquivos ..."
# folders, KelvorD.dll and its templates, and the simulator's Z reduction
# payload, which the scanner stand-in reads. Message boxes write to standard
# error. Afterwards every EAD line of every file made is checked with openssl
# and with `kelvor verify`, and the type-E files' first records are shown.
# The account at the end prints how long Open and DownloadMemorias took under
# Wine and, against a new simulator started alike, on Linux, and their ratio
# (printed, never judged).
# Exit status 0 when the host, every file and every check passed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

usage() {
  sed -n '3,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

absolute() { (cd "$1" && pwd); }

now() { date +%s.%N; }
since() { LC_ALL=C printf '%.1f' "$(echo "$(now) - $1" | bc)"; }

# The Wine architecture of a DLL: win32 or win64.
dll_arch() {
  case $(objdump -f "$1" | sed -n 's/.*file format //p') in
    pei-i386) echo win32 ;;
    pei-x86-64) echo win64 ;;
    *) echo "wine-road: $1 is no Windows DLL" >&2; return 1 ;;
  esac
}

def_file() {
  case $1 in
    win32) echo "$top/cmake/Kelvor-i686.def" ;;
    win64) echo "$top/cmake/Kelvor-x86_64.def" ;;
  esac
}

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine hands the environment to the program: none of the caller's settings
# (a key elsewhere, images for the scanner) may reach the library. The locale
# makes Windows-1252 the ANSI code page and UTF-8 the file names' encoding.
wine_prefix=${KELVOR_WINE_PREFIX:-}
wine_arch=${KELVOR_WINE_ARCH:-}
while IFS= read -r variable; do unset "$variable"; done < <(compgen -e | grep '^KELVOR_' || true)
export LC_ALL=C.UTF-8

# use_prefix SCRATCH ARCH: WINEPREFIX of this architecture, made by wineboot
# when it is not there (SCRATCH's own also when another Wine made it), with no
# server running.
use_prefix() {
  local arch=${wine_arch:-$2} version start
  export WINEARCH=$arch
  version="$(wine --version) $arch"
  if [ -n "$wine_prefix" ]; then
    export WINEPREFIX=$wine_prefix
  else
    export WINEPREFIX="$1/prefix-$arch"
    [ "$(cat "$WINEPREFIX/.kelvor-wine-road" 2>/dev/null)" = "$version" ] || rm -rf "$WINEPREFIX"
  fi
  prefix_account="kept from an earlier run"
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    start=$(now)
    wineboot -i >/dev/null 2>&1
    wineserver -w
    [ -n "$wine_prefix" ] || echo "$version" > "$WINEPREFIX/.kelvor-wine-road"
    prefix_account="made by wineboot -i in $(since "$start") s"
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w
}

# map_com1 DEVICE: the prefix's COM1 is DEVICE. The mount manager makes
# dosdevices/com1 again from HKLM\Software\Wine\Ports when the server starts
# (a link made by hand is replaced by /dev/ttyS0), so the value goes into the
# registry file while no server runs.
map_com1() {
  local reg="$WINEPREFIX/system.reg"
  grep -q '^\[Software\\\\Wine\\\\Ports\]' "$reg" || printf '\n[Software\\\\Wine\\\\Ports]\n\n' >> "$reg"
  awk -v device="$1" '
    /^\[Software\\\\Wine\\\\Ports\]/ { print; ports = 1; next }
    ports && /^"COM1"=/ { next }
    ports && /^$/ { printf "\"COM1\"=\"%s\"\n", device; ports = 0 }
    { print }
    END { if (ports) printf "\"COM1\"=\"%s\"\n", device }' "$reg" > "$reg.new"
  mv "$reg.new" "$reg"
}

# The server goes first: it holds the pseudo-terminal as its controlling
# terminal, and the simulator's end would hang it up under the server.
sim_pid=
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap cleanup EXIT

# start_sim FOLDER ARGS...: the simulator with ARGS, its device in sim_device;
# its traffic log is FOLDER/printer-traffic.txt.
start_sim() {
  local folder=$1
  shift
  "$linux/bin/kelvor-printer-sim" "$@" --log "$folder/printer-traffic.txt" > "$folder/printer-sim.out" &
  sim_pid=$!
  for _ in $(seq 50); do
    [ -s "$folder/printer-sim.out" ] && break
    sleep 0.1
  done
  sim_device=$(head -n 1 "$folder/printer-sim.out")
  if [ -z "$sim_device" ] || ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "wine-road: the printer simulator did not start" >&2
    exit 1
  fi
}

# road_sim FOLDER PAYLOAD: the simulator of the road (a QT510 at 115200 with
# small memories), which writes the Z reduction's payload to PAYLOAD.
road_sim() { start_sim "$1" --model QT510 --baud 115200 --mf-size 8192 --sb-size 4096 --z-payload "$2"; }

# The offsets of the EAD lines of a file, one "LINE_AT CONTENT_SIZE" pair per
# line. FORM text: bare lines (a .TXT file); tail: one record at the end of
# bytes that are no record file (an .RZ file); records: the records of a
# record file, where one whose records do not end exactly at its end prints
# "torn".
ead_lines() {
  perl -e '
    my ($path, $form) = @ARGV;
    open(my $in, "<:raw", $path) or die "$path: $!\n";
    local $/;
    my $bytes = <$in>;
    if ($form eq "text") {
      while ($bytes =~ /(?:^|\n)(EAD[0-9A-F]{256}\r\n)/g) {
        my $at = pos($bytes) - 261;
        print "$at $at\n";
      }
      exit;
    }
    if ($form eq "tail") {
      my $at = length($bytes) - 265;
      print $at + 4, " $at\n" if $at >= 0 && substr($bytes, $at, 7) eq "\x05\x01\x00\x00EAD";
      exit;
    }
    my $at = 0;
    while ($at + 4 <= length $bytes) {
      my $size = unpack("V", substr($bytes, $at, 4));
      last if $at + 4 + $size > length $bytes;
      print $at + 4, " $at\n" if $size == 261 && substr($bytes, $at + 4, 3) eq "EAD";
      $at += 4 + $size;
    }
    print "torn\n" if $at != length $bytes;' "$1" "$2"
}

# linux_times RUN: the printer session's first calls of the host (Open, the X
# reading, DownloadMemorias of both memories, Close) made by a small Linux
# program against the Linux build's library and a new simulator started as the
# host's was, in RUN/linux; its "time NAME MS ms" lines go to RUN/linux/times.
linux_times() {
  local dir=$1/linux status=0
  mkdir -p "$dir/work"/{"Arquivos de Trabalho","Arquivos Binários"}
  cat > "$dir/linux_times.c" <<'EOF_C'
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <time.h>
#include "kelvor.h"
static double Ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}
#define TIMED(name, call)                                                  \
  do {                                                                     \
    double start = Ms();                                                   \
    int result = (call);                                                   \
    printf("time %s %.1f ms\n", name, Ms() - start);                       \
    printf("%s result %d\n", name, result);                                \
    if (result != 0) failed = 1;                                           \
  } while (0)
int main(void) {
  char port[] = "COM1";
  int failed = 0;
  TIMED("Open", Open(port, "QT510"));
  TIMED("ImprimeLeituraX", ImprimeLeituraX());
  TIMED("DownloadMemorias", DownloadMemorias("2", "1", "", ""));
  TIMED("Close", Close());
  return failed;
}
EOF_C
  cc -std=c11 -O1 -I"$top/include" -o "$dir/linux_times" "$dir/linux_times.c" \
     -L"$linux/lib" -lkelvor -Wl,-rpath,"$linux/lib" || return
  road_sim "$dir" "$dir/z-payload.bin"
  (cd "$dir/work" && KELVOR_COM1=$sim_device KELVOR_MESSAGE_BOXES=stderr \
     KELVOR_SIGNING_KEY_BLOB="$2/SigningKeyBlob.bin" KELVOR_SIGNING_KEY_WRAP="$2/SigningKeyWrapKey.bin" \
     timeout 120 "$dir/linux_times") > "$dir/times" 2> "$dir/linux_times.err" || status=$?
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  return "$status"
}

# call_ms FILE NAME: the milliseconds of NAME's "time" line in FILE.
call_ms() { [ ! -e "$1" ] || awk -v name="$2" '$1 == "time" && $2 == name { print $3; exit }' "$1"; }

# need FILE...: each file is there, or the script ends saying which is not.
need() {
  local file
  for file; do
    [ -e "$file" ] || { echo "wine-road: no $file (build it first)" >&2; exit 2; }
  done
}

# lay_out HOST WORK RUN: the road's folders around a program in HOST (which
# holds Kelvor.dll): beside it the outside libraries it finds there and the
# key (its public half in RUN/public.pem); in WORK, its current folder, the
# working folders, the database decoder and its templates.
lay_out() {
  local host=$1 work=$2 run=$3
  cp "$cross/bin/KelvorDec.dll" "$cross/bin/DLL_LeituraMFDBin.dll" "$cross/bin/ScanPDF417.dll" "$host/"
  KELVOR_SIGNING_KEY_BLOB="$host/SigningKeyBlob.bin" KELVOR_SIGNING_KEY_WRAP="$host/SigningKeyWrapKey.bin" \
    "$linux/bin/kelvor" key make --force --public-out "$run/public.pem" >/dev/null
  mkdir -p "$work"/{"Arquivos de Trabalho","Arquivos Binários","Arquivos TXT Formatados","Arquivos TXT Espelho","Arquivos SB","Arquivos MF"}
  cp "$cross/bin/KelvorD.dll" "$cross/bin"/Template_*.mdb "$work/"
}

road() {
  local arch run host work start wine_start status=0
  need "$cross/bin"/{Kelvor.dll,KelvorDec.dll,DLL_LeituraMFDBin.dll,ScanPDF417.dll,KelvorD.dll,kelvor_host.exe} \
       "$linux/bin"/{kelvor,kelvor-printer-sim}
  arch=$(dll_arch "$cross/bin/Kelvor.dll")
  run="$scratch/run-$arch"
  host="$run/host"
  work="$run/work"
  rm -rf "$run"
  mkdir -p "$host" "$work"
  start=$(now)
  use_prefix "$scratch" "$arch"
  local prefix_seconds
  prefix_seconds=$(since "$start")

  cp "$cross/bin/kelvor_host.exe" "$cross/bin/Kelvor.dll" "$host/"
  lay_out "$host" "$work" "$run"

  road_sim "$run" "$work/z-payload.bin"
  map_com1 "$sim_device"

  wine_start=$(now)
  (cd "$work" && KELVOR_MESSAGE_BOXES=stderr KELVOR_SCAN_PAYLOADS=z-payload.bin \
     timeout 120 wine ../host/kelvor_host.exe QT510 z-payload.bin) > "$run/host.out" 2> "$run/host.err" || status=$?
  local wine_seconds
  wine_seconds=$(since "$wine_start")
  cleanup
  cat "$run/host.out"
  if [ -s "$run/host.err" ]; then
    echo "--- the host's standard error (message boxes):"
    cat "$run/host.err"
  fi
  [ "$status" = 0 ] || echo "wine-road: kelvor_host.exe exited with $status"
  if ! grep -q '(ANSI code page 1252)' "$run/host.out"; then
    echo "wine-road: the host did not run with Windows-1252 as its ANSI code page"
    [ "$status" != 0 ] || status=1
  fi

  # The same first calls on Linux, against a simulator of the same start.
  local linux_status=0
  linux_times "$run" "$host" || linux_status=$?

  # The files made, checked on this side.
  local verify_start failed=0 file kind at size
  verify_start=$(now)
  # shellcheck source-path=SCRIPTDIR source=openssl-check.sh
  source "$here/openssl-check.sh"
  cd "$run"
  echo "--- every EAD line, with openssl:"
  local files=()
  while IFS= read -r -d '' file; do files+=("$file"); done < <(
    find work/"Arquivos Binários" work/"Arquivos TXT Formatados" work/"Arquivos TXT Espelho" work/"Arquivos MF" \
      -type f -print0 | sort -z)
  for file in "${files[@]}"; do
    case $file in
      *.TXT) kind="text" ;;
      *.RZ) kind="tail" ;;
      *) kind="records" ;;
    esac
    local pairs
    pairs=$(ead_lines "$file" "$kind")
    case $pairs in
      '' | *torn*)
        echo "$file: no EAD line, or torn records"
        failed=$((failed + 1))
        continue
        ;;
    esac
    while read -r at size; do
      openssl_check "$file" "$at" "$size" public.pem | sed "s|^|$(dirname "$file")/|" || failed=$((failed + 1))
    done <<< "$pairs"
  done
  echo "--- kelvor verify:"
  "$linux/bin/kelvor" verify --public-key public.pem "${files[@]}" || failed=$((failed + 1))

  echo "--- the type-E files' first records:"
  for file in work/"Arquivos TXT Formatados"/*.TXT; do
    [ -e "$file" ] || continue
    echo "$(basename "$file") ($(grep -c '' "$file") lines)"
    head -n 2 "$file" | cut -c 1-100 | tr -d '\r' | sed 's/^/  /'
    if [ "$(head -c 3 "$file")" != E01 ] || [ "$(sed -n '2p' "$file" | head -c 3)" != E02 ]; then
      echo "  not E01 then E02"
      failed=$((failed + 1))
    fi
  done

  # One file of each kind the road makes, at least.
  local want
  for want in "Arquivos Binários/*.MF" "Arquivos Binários/*.MFD" "Arquivos Binários/*.RZ" \
              "Arquivos TXT Formatados/MF*.TXT" "Arquivos TXT Formatados/MFD*.TXT" \
              "Arquivos TXT Formatados/TDM*.TXT" "Arquivos TXT Formatados/RZ*.TXT" \
              "Arquivos TXT Espelho/EMF[0-9_]*.TXT" "Arquivos TXT Espelho/EMFD*.TXT" \
              "Arquivos SB/SB*.BIN" "Arquivos MF/MF*.BIN"; do
    if ! compgen -G "work/$want" > /dev/null; then
      echo "missing: $want"
      failed=$((failed + 1))
    fi
  done
  local verify_seconds
  verify_seconds=$(since "$verify_start")

  echo "--- account ($arch, $(wine --version)):"
  echo "  prefix $WINEPREFIX: $prefix_account ($prefix_seconds s with the server's stop)"
  echo "  kelvor_host.exe under wine: $wine_seconds s, exit status $status"
  echo "  $(printf '%s\n' "${files[@]}" | wc -l) files checked on the Linux side in $verify_seconds s, $failed check(s) failed"
  echo "  the run's folder: $run"
  echo "  the printer session's calls under wine and on Linux (the same simulator's start, $run/linux):"
  local call wine_ms linux_ms
  for call in Open DownloadMemorias; do
    wine_ms=$(call_ms "$run/host.out" "$call")
    linux_ms=$(call_ms "$run/linux/times" "$call")
    if [ -n "$wine_ms" ] && [ -n "$linux_ms" ]; then
      LC_ALL=C printf '    %-17s wine %9.1f ms, Linux %9.1f ms, ratio %.2f\n' "$call" "$wine_ms" "$linux_ms" \
        "$(echo "scale=4; $wine_ms / $linux_ms" | bc)"
    else
      echo "    $call: no time (wine: ${wine_ms:-none}, Linux: ${linux_ms:-none}, the Linux run's status $linux_status)"
    fi
  done
  [ "$status" = 0 ] && [ "$failed" = 0 ]
}

probe() {
  local arch run rate=${1:-115200} option=${2:-} status=0
  need "$cross/bin"/{Kelvor.dll,com_probe.exe} "$linux/bin/kelvor-printer-sim"
  arch=$(dll_arch "$cross/bin/Kelvor.dll")
  run="$scratch/probe-$arch"
  rm -rf "$run"
  mkdir -p "$run"
  use_prefix "$scratch" "$arch"
  start_sim "$run" --model QT510 --baud "$rate"
  map_com1 "$sim_device"
  # shellcheck disable=SC2086
  timeout 300 wine "$cross/bin/com_probe.exe" COM1 "$rate" $option 2> "$run/probe.err" || status=$?
  cleanup
  echo "--- the rates the printer saw on its line (noise: a rate it does not use):"
  awk '/^(in|out) / {print $1, $2, ($3 == "noise" ? "noise" : "")}' "$run/printer-traffic.txt" | uniq -c
  echo "com_probe: exit status $status ($arch, $(wine --version), COM1 = $sim_device)"
  return "$status"
}

# program FOLDER EXE [ARG...]: a host other than kelvor_host.exe (FOLDER/EXE,
# beside a Kelvor.dll of CROSS_BUILD's architecture: an unpacked release, say)
# on the road's set-up: the stand-ins and a key put beside it, the simulated
# printer on COM1, the working folders as its current folder. Its standard
# output is shown, its exit status is the status; the files it made stay in
# SCRATCH/program-ARCH/work.
program() {
  local folder exe=$2 arch run work status=0
  folder=$(absolute "$1")
  shift 2
  need "$folder/$exe" "$folder/Kelvor.dll" \
       "$cross/bin"/{Kelvor.dll,KelvorDec.dll,DLL_LeituraMFDBin.dll,ScanPDF417.dll,KelvorD.dll} \
       "$linux/bin"/{kelvor,kelvor-printer-sim}
  arch=$(dll_arch "$folder/Kelvor.dll")
  if [ "$(dll_arch "$cross/bin/Kelvor.dll")" != "$arch" ]; then
    echo "wine-road: $folder/Kelvor.dll and $cross are not of one architecture" >&2
    exit 2
  fi
  run="$scratch/program-$arch"
  work="$run/work"
  rm -rf "$run"
  mkdir -p "$work"
  use_prefix "$scratch" "$arch"
  lay_out "$folder" "$work" "$run"
  road_sim "$run" "$work/z-payload.bin"
  map_com1 "$sim_device"
  (cd "$work" && KELVOR_MESSAGE_BOXES=stderr timeout 120 wine "$folder/$exe" "$@") 2> "$run/program.err" ||
    status=$?
  cleanup
  if [ -s "$run/program.err" ]; then
    echo "--- $exe's standard error (message boxes):"
    cat "$run/program.err"
  fi
  echo "$exe: exit status $status ($arch, $(wine --version))"
  return "$status"
}

[ $# -ge 2 ] || usage
command=$1
cross=$(absolute "$2")
case $command in
  exports)
    arch=$(dll_arch "$cross/bin/Kelvor.dll")
    exec "$top/windows/host/exports_check.sh" "$cross/bin/Kelvor.dll" "$(def_file "$arch")"
    ;;
  road | probe | program)
    [ $# -ge 4 ] || usage
    [ "$command" != program ] || [ $# -ge 6 ] || usage
    linux=$(absolute "$3")
    mkdir -p "$4"
    scratch=$(absolute "$4")
    shift 4
    "$command" "$@"
    ;;
  *) usage ;;
esac
