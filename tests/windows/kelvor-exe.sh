#!/usr/bin/env bash
# kelvor-exe.sh MODE WORK LINUX_BUILD KELVOR_EXE PORT RUNNER...
# kelvor.exe under Wine (RUNNER: wine-run.sh PREFIX ARCH LOADER) against the
# Linux build's kelvor in LINUX_BUILD, in the scratch folder WORK (made anew).
#
#   files     The Linux kelvor makes a signing key, downloads the MF memory of
#             a simulated printer into a dump and makes its type-E file; then
#             kelvor.exe and the Linux kelvor run the file commands on the same
#             files, and their outputs and exit statuses must be the same
#             bytes. kelvor.exe seals a file and makes a key that the Linux
#             kelvor checks, and the other way round.
#   download  kelvor.exe downloads the MF memory of the simulated printer on
#             PORT (COMn, mapped to the simulator's pseudo-terminal in the
#             prefix) with KelvorDec.dll beside it; the dump must pass the
#             Linux kelvor's verify and list the same records in both. Then
#             kelvor.exe makes its type-E file and its mirror, which the
#             Linux kelvor verifies and checks.
#   console   The same download with kelvor.exe on a console (Wine makes one of
#             a pseudo-terminal, here script's): its progress is drawn on
#             standard error and redrawn after carriage returns.
#   smoke     A short run: its version, explain, and records and verify of a
#             file sealed by the Linux kelvor, the same bytes as there.
set -euo pipefail
mode=$1 work=$2 linux=$3 exe=$4 port=$5
shift 5
runner=("$@")
prefix=${runner[1]}
kelvor=$linux/bin/kelvor
failures=0

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# win PATH: the Windows name of a path below the root (Wine's drive Z:).
win() { local path; path=$(realpath -m "$1"); printf 'Z:%s' "${path//\//\\}"; }

# exe [NAME=VALUE...] ARGUMENTS...: kelvor.exe under Wine.
exe() { "${runner[@]}" "$@"; }
exe_run() {
  local settings=()
  while [ $# -gt 0 ] && [[ $1 == [A-Z]*=* ]]; do
    settings+=("$1")
    shift
  done
  exe "${settings[@]}" "$exe" "$@"
}

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# same ARGUMENTS...: the Linux kelvor and kelvor.exe, with the signing-key
# settings of key/ when they are there, give the same output, errors and
# exit status.
same() {
  local linuxStatus=0 windowsStatus=0 settings=()
  if [ -f key/SigningKeyBlob.bin ]; then
    settings=("KELVOR_SIGNING_KEY_BLOB=$(win key/SigningKeyBlob.bin)"
              "KELVOR_SIGNING_KEY_WRAP=$(win key/SigningKeyWrapKey.bin)")
  fi
  KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin \
    "$kelvor" "$@" >linux.out 2>linux.err || linuxStatus=$?
  exe_run "${settings[@]}" "$@" >windows.out 2>windows.err || windowsStatus=$?
  if [ "$linuxStatus" != "$windowsStatus" ]; then
    fail "kelvor $*: exit status $linuxStatus on Linux, $windowsStatus on Windows"
    cat windows.err
  elif ! cmp -s linux.out windows.out; then
    fail "kelvor $*: standard output differs"
    diff linux.out windows.out | head -n 20 || true
  elif ! cmp -s linux.err windows.err; then
    fail "kelvor $*: standard error differs"
    diff linux.err windows.err | head -n 20 || true
  else
    echo "same: kelvor $* (status $linuxStatus, $(wc -c <linux.out) bytes)"
  fi
}

# same_status ARGUMENTS...: as `same`, for a run whose texts name system
# paths or system errors, which differ: the exit status alone, and some
# error text on Windows.
same_status() {
  local linuxStatus=0 windowsStatus=0
  KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin \
    "$kelvor" "$@" >linux.out 2>linux.err || linuxStatus=$?
  exe_run "KELVOR_SIGNING_KEY_BLOB=$(win key/SigningKeyBlob.bin)" "KELVOR_SIGNING_KEY_WRAP=$(win key/SigningKeyWrapKey.bin)" \
    "$@" >windows.out 2>windows.err || windowsStatus=$?
  if [ "$linuxStatus" != "$windowsStatus" ]; then
    fail "kelvor $*: exit status $linuxStatus on Linux, $windowsStatus on Windows"
    cat windows.err
  elif [ "$linuxStatus" != 0 ] && ! [ -s windows.err ]; then
    fail "kelvor $*: failed on Windows without a word"
  else
    echo "same status: kelvor $* (status $linuxStatus)"
  fi
}

# The printer simulator on a pseudo-terminal (scripts/lib/printer-sim.sh),
# its device in $device; ended when the script ends.
# shellcheck source=SCRIPTDIR/../../scripts/lib/printer-sim.sh
source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../scripts/lib/printer-sim.sh"
KELVOR_SIM=$linux/bin/kelvor-printer-sim
sim=
start_sim() {
  start_printer_sim sim.out --model QT510 --baud 115200 --mf-size 8192 --sb-size 4096 --log sim-traffic.txt
  sim=$printer_sim
  device=$KELVOR_COM1
  trap 'restore_port; stop_sim' EXIT
}
stop_sim() {
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=
  fi
}
link=
old_link=
restore_port() {
  [ -n "$link" ] || return 0
  if [ "$(readlink "$link" 2>/dev/null)" = "$device" ]; then
    if [ "$old_link" = - ]; then rm -f "$link"; else ln -sfn "$old_link" "$link"; fi
  fi
  link=
}
trap 'restore_port; stop_sim' EXIT

make_key() {
  mkdir -p key
  KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin \
    "$kelvor" key make --force --public-out key/public.pem >/dev/null
}

# kelvor.exe carries its runtime and the core inside: it imports Windows'
# own DLLs alone (KELVOR_OBJDUMP: the cross build's objdump).
if [ -n "${KELVOR_OBJDUMP:-}" ]; then
  imports=$("$KELVOR_OBJDUMP" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
  for dll in $imports; do
    case $dll in
      advapi32.dll | kernel32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | user32.dll) ;;
      *) fail "kelvor.exe imports $dll" ;;
    esac
  done
fi

case $mode in
  files)
    make_key
    mkdir -p "Arquivos Binários" "Arquivos TXT Formatados" "Arquivos de Trabalho"
    start_sim
    KELVOR_COM1=$device KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin \
      KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin "$kelvor" --port COM1 --model QT510 download 0 >/dev/null
    stop_sim
    cp "$linux/lib/KelvorD.so" "$linux"/lib/Template_*.mdb .
    mf=$(ls "Arquivos Binários"/*.MF)
    KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin \
      "$kelvor" type-e 0 --mf "$mf" >/dev/null
    txt=$(ls "Arquivos TXT Formatados"/*.TXT)
    # A file cut before its EAD line, and one with a byte changed.
    head -c -262 "$txt" >unsealed.TXT
    sed '3s/./X/10' "$txt" >altered.TXT
    printf 'no record file\n' >plain.txt

    same records "$mf"
    same --json records "$mf"
    same records plain.txt
    same verify --public-key key/public.pem "$mf" "$txt" altered.TXT
    same --json verify --public-key key/public.pem "$mf" "$txt" unsealed.TXT
    same check --public-key key/public.pem "$txt"
    same --json check --strict --public-key key/public.pem "$txt" unsealed.TXT altered.TXT
    same check "$mf"
    same show "$txt"
    same show --type E01,E12,EAD "$txt"
    same --json show --line 2 "$txt"
    same explain 87a "Erro 58: No such file or directory" "LeSoftwareBasico: 5" Open 1
    same --json explain --all
    same explain 9999zz
    same models
    same key public
    same_status key check
    same_status records missing.MF
    same_status check --public-key missing.pem "$txt"
    same_status records "Arquivos Binários"

    # kelvor.exe seals a copy, the Linux kelvor verifies it.
    cp unsealed.TXT sealed-on-windows.TXT
    exe_run "KELVOR_SIGNING_KEY_BLOB=$(win key/SigningKeyBlob.bin)" \
      "KELVOR_SIGNING_KEY_WRAP=$(win key/SigningKeyWrapKey.bin)" seal sealed-on-windows.TXT >/dev/null ||
      fail "kelvor.exe seal"
    "$kelvor" verify --public-key key/public.pem sealed-on-windows.TXT >/dev/null ||
      fail "the file that kelvor.exe sealed does not pass the Linux kelvor's verify"
    # kelvor.exe makes a key (relative paths with Windows separators), the
    # Linux kelvor takes its settings and prints the same public key.
    mkdir -p windows-key
    exe_run 'KELVOR_SIGNING_KEY_BLOB=windows-key\blob.bin' 'KELVOR_SIGNING_KEY_WRAP=windows-key\wrap.bin' \
      key make --public-out windows-key/public.pem >/dev/null || fail "kelvor.exe key make"
    KELVOR_SIGNING_KEY_BLOB=windows-key/blob.bin KELVOR_SIGNING_KEY_WRAP=windows-key/wrap.bin \
      "$kelvor" key public >linux-public.pem || fail "the Linux kelvor cannot read the key that kelvor.exe made"
    cmp -s linux-public.pem windows-key/public.pem ||
      fail "the public key that kelvor.exe wrote is not the one of its settings"
    # A second make without --force keeps the settings as they are.
    if exe_run 'KELVOR_SIGNING_KEY_BLOB=windows-key\blob.bin' 'KELVOR_SIGNING_KEY_WRAP=windows-key\wrap.bin' \
      key make --public-out windows-key/public.pem >/dev/null 2>&1; then
      fail "kelvor.exe key make replaced settings without --force"
    fi
    cmp -s linux-public.pem windows-key/public.pem || fail "a refused key make changed the public key"
    ls windows-key/*.new >/dev/null 2>&1 && fail "key make left staged files behind"

    # kelvor.exe alone in a folder, without KelvorDec.dll: the file commands
    # run; a printer command says what is missing.
    mkdir -p alone
    cp "$exe" alone/kelvor.exe
    exe alone/kelvor.exe records "$mf" >alone.out || fail "kelvor.exe without KelvorDec.dll: records failed"
    cmp -s alone.out <("$kelvor" records "$mf") || fail "kelvor.exe without KelvorDec.dll: records differs"
    status=0
    exe alone/kelvor.exe --port "$port" --model QT510 identification >alone.out 2>alone.err || status=$?
    [ "$status" = 1 ] || fail "kelvor.exe without KelvorDec.dll: identification ended with status $status"
    grep -q 'decoder library KelvorDec.dll cannot be loaded' alone.err ||
      fail "kelvor.exe without KelvorDec.dll: $(cat alone.err)"
    ;;
  download | console)
    make_key
    mkdir -p "Arquivos Binários" "Arquivos de Trabalho"
    start_sim
    name=$(echo "$port" | tr '[:upper:]' '[:lower:]')
    link=$prefix/dosdevices/$name
    old_link=$(readlink "$link" 2>/dev/null) || old_link=-
    ln -sfn "$device" "$link"
    status=0
    command=("${runner[@]}" "KELVOR_SIGNING_KEY_BLOB=$(win key/SigningKeyBlob.bin)"
             "KELVOR_SIGNING_KEY_WRAP=$(win key/SigningKeyWrapKey.bin)" "$exe" --port "$port" --model QT510 download 0)
    if [ "$mode" = console ]; then
      if ! command -v script >/dev/null; then
        echo "no script program: the console is not tested"
        exit 77
      fi
      script -qec "$(printf '%q ' "${command[@]}")" console.txt </dev/null >/dev/null || status=$?
      restore_port
      stop_sim
      # The console's own escape sequences (Wine's) left out; a move to the
      # right stands for a blank.
      sed 's/\x1b\[[0-9]*C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g' console.txt >console.plain
      [ "$status" = 0 ] || fail "kelvor.exe download on a console: exit status $status: $(cat console.plain)"
      grep -q $'reading the fiscal memory (MF): [0-9]*% ([0-9]* s)\r' console.plain ||
        fail "kelvor.exe drew no progress on the console: $(cat console.plain)"
      mapfile -t dumps < <(ls "Arquivos Binários"/*.MF 2>/dev/null)
      [ ${#dumps[@]} -eq 1 ] || fail "the download on a console made ${#dumps[@]} MF dumps"
      "$kelvor" verify --public-key key/public.pem "${dumps[@]}" || fail "the dump does not pass the Linux verify"
      [ "$failures" -eq 0 ] && echo "all passed"
      [ "$failures" -eq 0 ]
      exit
    fi
    "${command[@]}" >download.out 2>download.err || status=$?
    restore_port
    stop_sim
    grep -q 'reading the fiscal memory' download.err && fail "progress drawn where standard error is no console"
    cat download.out download.err
    [ "$status" = 0 ] || fail "kelvor.exe download: exit status $status"
    mapfile -t dumps < <(ls "Arquivos Binários"/*.MF 2>/dev/null)
    if [ ${#dumps[@]} -ne 1 ]; then
      fail "the download made ${#dumps[@]} MF dumps"
    else
      grep -qxF "file: ./${dumps[0]}" download.out || fail "kelvor.exe did not name the dump it made"
      "$kelvor" verify --public-key key/public.pem "${dumps[0]}" || fail "the dump does not pass the Linux verify"
      same records "${dumps[0]}"
      grep -q 'memory transfer MF, 8192 bytes' sim-traffic.txt || fail "the simulator sent no MF memory"
      # Its type-E file and its mirror, made by kelvor.exe with the Windows
      # stand-ins (the database decoder in the current folder), checked by
      # the Linux kelvor.
      cp "$(dirname "$exe")/KelvorD.dll" "$(dirname "$exe")"/Template_*.mdb .
      mkdir -p "Arquivos TXT Formatados" "Arquivos TXT Espelho"
      for command in "type-e 0 --mf" mf-mirror; do
        # shellcheck disable=SC2086  # the command's words
        exe_run "KELVOR_SIGNING_KEY_BLOB=$(win key/SigningKeyBlob.bin)" \
          "KELVOR_SIGNING_KEY_WRAP=$(win key/SigningKeyWrapKey.bin)" $command "${dumps[0]}" >made.out ||
          fail "kelvor.exe $command: $(cat made.out)"
      done
      mapfile -t made < <(ls "Arquivos TXT Formatados"/*.TXT "Arquivos TXT Espelho"/* 2>/dev/null)
      [ ${#made[@]} -eq 2 ] || fail "kelvor.exe made ${#made[@]} files of type-e and mf-mirror: ${made[*]}"
      "$kelvor" verify --public-key key/public.pem "${made[@]}" || fail "the Linux verify refused them"
      "$kelvor" check --strict --public-key key/public.pem "Arquivos TXT Formatados"/*.TXT ||
        fail "the type-E file of kelvor.exe fails the Linux check"
      same --json check --strict --public-key key/public.pem "Arquivos TXT Formatados"/*.TXT
    fi
    ;;
  smoke)
    make_key
    printf 'a line to seal\r\n' >sealed.txt
    KELVOR_SIGNING_KEY_BLOB=$PWD/key/SigningKeyBlob.bin KELVOR_SIGNING_KEY_WRAP=$PWD/key/SigningKeyWrapKey.bin \
      "$kelvor" seal sealed.txt >/dev/null
    exe_run --version | grep -q '^kelvor [0-9]' || fail "kelvor.exe --version"
    same explain 87a
    same records sealed.txt
    same verify --public-key key/public.pem sealed.txt
    same key public
    ;;
  *)
    echo "kelvor-exe.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
