#!/usr/bin/env bash
# run-host.sh LANGUAGE SOURCE_DIR BUILD_DIR: compiles a binding and its
# example host (pascal: bindings/Kelvor.pas and examples/delphi with Free
# Pascal; dotnet: bindings/Kelvor.cs and examples/dotnet with mcs, run by
# mono), and runs the example in a scratch folder against the build's
# libkelvor.so and a simulated QT510 on COM1. The example checks its own
# results; then every type-E file it wrote is checked here without it: its EAD
# line with openssl, the file with kelvor check --strict. Exits 77 (a skip) when
# the language's compiler or runtime is missing.
set -euo pipefail
language=${1:?usage: run-host.sh pascal|dotnet SOURCE_DIR BUILD_DIR}
src=$(cd "${2:?source folder}" && pwd)
build=$(cd "${3:?build folder}" && pwd)

need() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIP: $1 is not installed (Debian's $2; scripts/bootstrap test installs it)"
    exit 77
  fi
}
case $language in
  pascal) need fpc fp-compiler-3.2.2 ;;
  dotnet) need mcs mono-mcs; need mono mono-runtime ;;
  *) echo "unknown language $language" >&2; exit 2 ;;
esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-bindings-$language.XXXXXX")
cleanup() {
  if [ -n "${printer_sim:-}" ]; then kill "$printer_sim" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/bin"

echo "== compiling the $language binding and its example"
case $language in
  pascal)
    # No -M option: the unit and the program set Delphi mode themselves.
    # Warnings are errors; the program links libkelvor.so of the build.
    fpc -vewn -Sew -FE"$scratch/bin" -FU"$scratch/bin" -Fu"$src/bindings" -Fl"$build/lib" \
      "$src/bindings/examples/delphi/KelvorExample.dpr"
    host=("$scratch/bin/KelvorExample")
    # The names the program imports, as its dynamic symbol table has them.
    for name in _Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_ _Z23ScanPDF417_CallBackFuncPhi Open DownloadMemorias; do
      if ! nm -D --undefined-only "${host[0]}" | grep -qx " *U $name"; then
        echo "KelvorExample does not import $name"
        exit 1
      fi
    done
    # The Windows x64 branch of the unit, compiled (not linked) on this target:
    # the names the object imports are the MSVC ones of the .def file.
    mkdir -p "$scratch/win64"
    fpc -dMSWINDOWS -vew -FE"$scratch/win64" -FU"$scratch/win64" "$src/bindings/Kelvor.pas" >/dev/null
    nm "$scratch/win64/Kelvor.o" >"$scratch/win64/imports"
    while read -r name; do
      if ! grep -qxF "                 U $name" "$scratch/win64/imports"; then
        echo "the unit's Windows x64 branch does not import $name"
        exit 1
      fi
    done < <(sed -n 's/^ *"\([^"]*\)" *=.*/\1/p' "$src/cmake/Kelvor-x86_64.def")
    ;;
  dotnet)
    mcs -warnaserror+ -out:"$scratch/bin/KelvorExample.exe" "$src/bindings/Kelvor.cs" \
      "$src/bindings/examples/dotnet/KelvorExample.cs"
    host=(mono "$scratch/bin/KelvorExample.exe")
    ;;
esac

# The host's folder: the library's folders, the database decoder and its
# templates, a signing key of its own; the library, its stand-ins and
# libKelvorDec.so come from the build's lib folder.
cd "$scratch"
mkdir -p "Arquivos de Trabalho" "Arquivos Binários" "Arquivos TXT Formatados" "Arquivos TXT Espelho" \
  "Arquivos SB" "Arquivos MF" key
cp "$build/lib/KelvorD.so" "$build/lib"/Template_*.mdb .
export KELVOR_SIGNING_KEY_BLOB="$scratch/key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$scratch/key/SigningKeyWrapKey.bin"
"$build/bin/kelvor" key make --force --public-out key/public.pem >/dev/null
export LD_LIBRARY_PATH="$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The simulated printer answers at once (time scale 0): the run stays short.
export KELVOR_SIM="$build/bin/kelvor-printer-sim"
# shellcheck source=SCRIPTDIR/../../scripts/lib/printer-sim.sh
source "$src/scripts/lib/printer-sim.sh"
start_printer_sim sim.out --model QT510 --baud 115200 --mf-size 8192 --time-scale 0 --log traffic.txt
trap cleanup EXIT

echo "== the example host on COM1 ($KELVOR_COM1)"
status=0
"${host[@]}" com1 QT510 | tee host.out || status=$?
stop_printer_sim
if [ "$status" -ne 0 ]; then
  echo "the example host ended with $status"
  exit 1
fi
if [ "$language" = dotnet ] &&
  ! grep -qx "GeraRegistrosTipoE_linha entry point _Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_" host.out; then
  echo "the .NET binding did not take the Linux entry point"
  exit 1
fi

echo "== the files, checked without the host"
# shellcheck source=SCRIPTDIR/../../scripts/lib/openssl-check.sh
source "$src/scripts/lib/openssl-check.sh"
mapfile -t dumps < <(find "Arquivos Binários" -name '*.MF')
mapfile -t files < <(find "Arquivos TXT Formatados" -name 'MF*.TXT' | sort)
if [ "${#dumps[@]}" -ne 1 ] || [ "${#files[@]}" -ne 2 ]; then
  echo "expected one MF dump and two type-E files (GeraRegistrosTipoE and GeraRegistrosTipoE_linha), found:"
  find Arquivos* -type f
  exit 1
fi
"$build/bin/kelvor" verify --public-key key/public.pem "${dumps[0]}"
for file in "${files[@]}"; do
  # The EAD line is the last: "EAD", 256 hexadecimal digits, CR LF.
  size=$(stat -c %s "$file")
  if [ "$(tail -c 261 "$file" | head -c 3)" != EAD ]; then
    echo "$file does not end with its EAD line"
    exit 1
  fi
  openssl_check "$file" $((size - 261)) $((size - 261)) key/public.pem
  "$build/bin/kelvor" check --strict --public-key key/public.pem "$file"
done
