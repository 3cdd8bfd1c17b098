#!/usr/bin/env bash
# The text mirrors of the two dumps of the download, as an auditor reads them:
# the fiscal-memory reading of the MF dump and the detail tape of the MFD dump
# (here the documents of counters 4000 to 4010 only), each sealed with its
# bare EAD line.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}"

export KELVOR_SIGNING_KEY_BLOB="$PWD/download-key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/download-key/SigningKeyWrapKey.bin"

mf=$(ls "Arquivos Binários"/*.MF)
mfd=$(ls "Arquivos Binários"/*.MFD)
source "$(dirname "${BASH_SOURCE[0]}")/../lib/demo-commands.sh"
shown "kelvor mf-mirror $(quoted "$mf")"
shown "kelvor mfd-mirror $(quoted "$mfd") --interval 1 4000 4010"

for file in "Arquivos TXT Espelho"/*.TXT; do
  echo "--- $file ($(grep -c '' "$file") lines)"
  head -n 16 "$file" | tr -d '\r'
  echo "    ..."
  tail -n 1 "$file" | cut -c 1-60 | tr -d '\r' | sed 's/$/...  (the EAD line)/'
done
echo
shown 'kelvor verify --public-key download-key/public.pem "Arquivos TXT Espelho"/*.TXT'
