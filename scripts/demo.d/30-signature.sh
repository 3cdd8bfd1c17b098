#!/usr/bin/env bash
# The file signature: a demo signing key made here, a file sealed with it, and
# the seal checked by kelvor and by openssl. Runs in the demo's scratch folder;
# KELVOR is the kelvor program.
set -euo pipefail
: "${KELVOR:?KELVOR must name the kelvor program}"

mkdir -p signature
cd signature
# The two settings of the demo key live here, never beside the library.
export KELVOR_SIGNING_KEY_BLOB="$PWD/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/SigningKeyWrapKey.bin"

echo "== kelvor key make: a new 1024-bit demo key"
"$KELVOR" key make --force --public-out demo-public.pem
ls -l SigningKeyBlob.bin SigningKeyWrapKey.bin demo-public.pem

echo "== kelvor seal: a text file and a record file"
printf 'LEITURA X\r\nCOO 000123\r\n' > mirror.txt
printf '\x03\x00\x00\x00MF1' > dump.bin
"$KELVOR" seal mirror.txt
"$KELVOR" seal dump.bin --record
"$KELVOR" seal dump.bin --record
tail -c 261 mirror.txt | head -c 40; echo "..."
"$KELVOR" records dump.bin

echo "== kelvor verify"
"$KELVOR" verify mirror.txt dump.bin
"$KELVOR" verify --public-key demo-public.pem mirror.txt dump.bin

echo "== openssl dgst -md5 -verify, over each file without its line"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/openssl-check.sh"
size=$(stat -c %s mirror.txt)
openssl_check mirror.txt $((size - 261)) $((size - 261)) demo-public.pem
openssl_check dump.bin $((7 + 4)) 7 demo-public.pem
openssl_check dump.bin $((7 + 265 + 4)) $((7 + 265)) demo-public.pem

echo "== a changed byte is found"
cp mirror.txt changed.txt
printf 'l' | dd of=changed.txt bs=1 seek=0 conv=notrunc status=none
if "$KELVOR" verify changed.txt; then
  echo "demo: the change went unnoticed" >&2
  exit 1
fi
