#!/usr/bin/env bash
# A Z reduction that reaches the library without a serial line: the printer
# prints it as a PDF417 barcode, the scanner library reads the barcode, and the
# library keeps the payload as an RZ file sealed with its EAD record and writes
# its type-E file.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}" "${KELVOR_SIM:?path of kelvor-printer-sim}"

export KELVOR_SIGNING_KEY_BLOB="$PWD/download-key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/download-key/SigningKeyWrapKey.bin"

source "$(dirname "${BASH_SOURCE[0]}")/../lib/printer-sim.sh"
start_printer_sim z-sim.out --model QT510 --z-barcode z-reduction.png
stop_printer_sim
echo "the printer printed its latest Z reduction as a PDF417 barcode; open it with any image viewer:"
echo "  $PWD/z-reduction.png"

# The scanner stand-in reads the images this variable names, as a scanner
# reads the paper put on it.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/demo-commands.sh"
shown "KELVOR_SCAN_IMAGES=z-reduction.png kelvor scan"

rz=$(ls "Arquivos Binários"/*.RZ)
typee=$(ls "Arquivos TXT Formatados"/RZ*.TXT)
echo "$rz: $(stat -c %s "$rz") bytes, the payload exactly as scanned ($(( $(stat -c %s "$rz") - 265 )) bytes), then"
echo "its EAD record (the length 261 as 05 01 00 00, and the line):"
tail -c 265 "$rz" | cut -c 1-64 | od -A n -c | head -n 2
echo "--- $typee ($(grep -c '' "$typee") lines)"
head -n 4 "$typee" | cut -c 1-130 | tr -d '\r'
echo "    ..."
echo
shown "kelvor verify --public-key download-key/public.pem $(quoted "$rz") $(quoted "$typee")"
