#!/usr/bin/env bash
# What the demo made: every file the library produced, what it is for, and
# the command that checks it; then those checks, run. The type-E files must
# pass the layout check strictly, every sealed file its EAD lines.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}"

export KELVOR_SIGNING_KEY_BLOB="$PWD/download-key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/download-key/SigningKeyWrapKey.bin"
key=download-key/public.pem

# One line per file: the file, what it is for, the command that checks it.
describe() {
  local file=$1 name
  name=$(basename "$file")
  case $file in
    "Arquivos Binários"/*.MF) echo "$file|fiscal-memory dump (DownloadMemorias 0), sealed as a record file|kelvor verify --public-key $key \"$file\"" ;;
    "Arquivos Binários"/*.MFD) echo "$file|detail-tape dump (DownloadMemorias 1), two EAD records|kelvor verify --public-key $key \"$file\"" ;;
    "Arquivos Binários"/*.RZ) echo "$file|Z reduction read from its barcode (LeituraRZ), the payload and its EAD record|kelvor verify --public-key $key \"$file\"" ;;
    "Arquivos TXT Formatados"/TDM*)
      # The history is one whole calendar month: the combined file passes as a monthly submission.
      echo "$file|type-E file (TDM records, for the tax authority; a whole month, as a monthly submission)|kelvor check --strict --submission --public-key $key \"$file\"" ;;
    "Arquivos TXT Formatados"/*)
      local kind=${name%%[0-9]*}
      echo "$file|type-E file ($kind records, for the tax authority)|kelvor check --strict --public-key $key \"$file\"" ;;
    "Arquivos TXT Espelho"/EMFD*) echo "$file|text mirror of the detail tape (GeraEspelhos)|kelvor verify --public-key $key \"$file\"" ;;
    "Arquivos TXT Espelho"/EMF*) echo "$file|text mirror of the fiscal memory (GeraEspelhoLMF)|kelvor verify --public-key $key \"$file\"" ;;
    "Arquivos SB"/*) echo "$file|the printer's basic software (LeSoftwareBasico); not sealed|" ;;
    "Arquivos MF"/*) echo "$file|copy of a fiscal-memory dump (LeBinarioMF)|kelvor verify --public-key $key \"$file\"" ;;
  esac
}

lines=()
for folder in "Arquivos Binários" "Arquivos TXT Formatados" "Arquivos TXT Espelho" "Arquivos SB" "Arquivos MF"; do
  for file in "$folder"/*; do
    [ -f "$file" ] && lines+=("$(describe "$file")")
  done
done

echo "the files the library produced, in $PWD:"
for line in "${lines[@]}"; do
  IFS='|' read -r file what check <<<"$line"
  echo "  $file"
  echo "      $what"
  [ -n "$check" ] && echo "      check: $check"
done

echo
echo "the checks, run:"
failed=0
for line in "${lines[@]}"; do
  IFS='|' read -r file what check <<<"$line"
  [ -n "$check" ] || continue
  echo "\$ $check"
  if ! eval "\"\$KELVOR\" ${check#kelvor }"; then
    failed=1
  fi
done
if [ $failed -ne 0 ]; then
  echo "demo: a file the library produced failed its check" >&2
  exit 1
fi
echo
echo "every file checked passed; the demo's other files (keys, simulator logs, the barcode image) are in $PWD"
