#!/usr/bin/env bash
# The type-E files of the download: the records of the fiscal memory (MF), of
# the detail tape (MFD) and of both for one period (TDM), each sealed with its
# EAD line. The stand-in decoders read the same invented printer history that
# the simulator's memories hold, so the three files tell one story.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}" "${KELVOR_LIB_DIR:?folder of the built libraries}"

# The key of the download step signs these files too.
export KELVOR_SIGNING_KEY_BLOB="$PWD/download-key/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$PWD/download-key/SigningKeyWrapKey.bin"

# A deployment keeps the database decoder and its templates in the host's
# current folder.
cp "$KELVOR_LIB_DIR/KelvorD.so" "$KELVOR_LIB_DIR"/Template_*.mdb .
echo "the database decoder stand-in and its three templates, in the current folder: KelvorD.so Template_*.mdb"

mf=$(ls "Arquivos Binários"/*.MF)
mfd=$(ls "Arquivos Binários"/*.MFD)
source "$(dirname "${BASH_SOURCE[0]}")/../lib/demo-commands.sh"
shown "kelvor type-e 0 --mf $(quoted "$mf")"
shown "kelvor type-e 1 --mfd $(quoted "$mfd")"
sleep 1  # a new second: the combined file's parts take the names of the two above
shown "kelvor type-e 2 --mf $(quoted "$mf") --mfd $(quoted "$mfd")"

echo
echo "the first records of each type-E file (E01 identifies the printer and says which command made the file,"
echo "at characters 113 to 115; E02 the taxpayer; then the records of the memory read):"
for file in "Arquivos TXT Formatados"/*.TXT; do
  echo "--- $file ($(grep -c '' "$file") lines)"
  head -n 4 "$file" | cut -c 1-130 | tr -d '\r'
  echo "    ..."
  tail -n 1 "$file" | cut -c 1-60 | tr -d '\r' | sed 's/$/...  (the EAD line)/'
done
echo
shown 'kelvor verify --public-key download-key/public.pem "Arquivos TXT Formatados"/*.TXT'

echo
echo "one coupon of the detail tape as a person reads it: its E14 record and its first item (E15), every field"
echo "named and cut out, amounts with their decimals, dates as dates:"
mfdText=$(ls "Arquivos TXT Formatados"/MFD*.TXT)
e14=$(grep -m 1 -n '^E14' "$mfdText" | cut -d: -f1)
shown "kelvor show --line $e14 $(quoted "$mfdText")"
shown "kelvor show --line $((e14 + $(grep -c '^E14' "$mfdText"))) $(quoted "$mfdText")"
