#!/usr/bin/env bash
# The road of one download: a simulated QT510 at 115200 baud on COM1 holding
# an MF image of 8 KiB. kelvor opens it, downloads the fiscal memory (read over
# the line by the stand-in decoder library) and the detail-tape memory (written
# by the stand-in MFD reader from the same printer history) into Arquivos
# Binários, then lists and verifies both dump files.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}" "${KELVOR_SIM:?path of kelvor-printer-sim}"

# A demo signing key of this scratch folder (never one built into the code).
export KELVOR_SIGNING_KEY_BLOB="$PWD/download-key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/download-key/SigningKeyWrapKey.bin"
mkdir -p download-key
"$KELVOR" key make --force --public-out download-key/public.pem >/dev/null

source "$(dirname "${BASH_SOURCE[0]}")/../lib/printer-sim.sh"
start_printer_sim download-sim.out --model QT510 --baud 115200 --mf-size 8192 --sb-size 4096 --log download-traffic.txt
echo "simulated QT510 at 115200 baud on $KELVOR_COM1 (COM1), MF image 8192 bytes"

source "$(dirname "${BASH_SOURCE[0]}")/../lib/demo-commands.sh"
shown "kelvor --port COM1 --model QT510 download 0" "the fiscal memory"
echo "  (the stand-in MFD reader writes the detail tape of the simulated printer's history: no bytes cross the line for it)"
shown "kelvor --port COM1 --model QT510 download 1 1" "the detail-tape memory, every counter"

stop_printer_sim

for dump in "Arquivos Binários"/*; do
  shown "kelvor records $(quoted "$dump")"
done
shown 'kelvor verify --public-key download-key/public.pem "Arquivos Binários"/*'
echo "the same with openssl, for the last EAD record of each dump file:"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/openssl-check.sh"
for dump in "Arquivos Binários"/*; do
  size=$(stat -c %s "$dump")
  openssl_check "$dump" $((size - 261)) $((size - 265)) download-key/public.pem
done
echo "bytes on the line (in: to the printer, out: from it; the memory transfer is shortened):"
grep -v noise download-traffic.txt
