#!/usr/bin/env bash
# exports_check.sh DLL DEF: the export table of DLL names exactly the exports
# of the module-definition file DEF (for "ALIAS = INTERNAL", the alias), no
# more and no fewer, and DLL imports nothing but Windows' own DLLs and the
# decoder library (no runtime DLL of the compiler's). Prints the differences
# and exits non-zero on any.
set -euo pipefail
dll=$1 def=$2
case $(objdump -f "$dll" | sed -n 's/.*file format //p') in
  pei-i386) objdump=i686-w64-mingw32-objdump ;;
  pei-x86-64) objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "exports_check: $dll is no Windows DLL" >&2; exit 2 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The name column of the table that follows "[Ordinal/Name Pointer] Table".
"$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
                            table && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next}
                            table {table = 0}' | sort > "$scratch/dll"
# The first word of each line of the EXPORTS section, without its quotes.
awk '{sub(/;.*/, "")} /^[ \t]*EXPORTS/ {exports = 1; next} /^[ \t]*(LIBRARY|NAME)/ {next}
     exports && NF {name = $1; gsub(/"/, "", name); print name}' "$def" | sort > "$scratch/def"
if [ ! -s "$scratch/def" ]; then
  echo "exports_check: $def lists no export" >&2
  exit 2
fi
if ! diff -u --label "$def" --label "$dll" "$scratch/def" "$scratch/dll"; then
  echo "exports_check: the export table of $dll is not the list of $def" >&2
  exit 1
fi
echo "exports_check: $(basename "$dll"): the $(wc -l < "$scratch/def") exports of $(basename "$def")"
# Windows' own DLLs (any case) and the decoder library, which it imports.
unexpected=$("$objdump" -p "$dll" | sed -n 's/.*DLL Name: //p' |
  grep -viE '^(kernel32|user32|advapi32|ole32|oleaut32|msvcrt|ws2_32|bcrypt)\.dll$|^KelvorDec\.dll$' || true)
if [ -n "$unexpected" ]; then
  echo "exports_check: $(basename "$dll") needs DLLs beside it that Windows does not have: $unexpected" >&2
  exit 1
fi
echo "exports_check: $(basename "$dll") imports Windows' own DLLs and KelvorDec.dll only"
