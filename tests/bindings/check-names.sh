#!/usr/bin/env bash
# check-names.sh SOURCE_DIR: the names each binding imports the two exports of
# C++ linkage under, per platform, are the library's own: on Windows the MSVC
# names of cmake/Kelvor-i686.def and cmake/Kelvor-x86_64.def (32-bit and x64),
# on Linux the Itanium names of cmake/kelvor.map. The Linux names are also
# proven by the example hosts' runs; the Windows ones cannot run here.
set -euo pipefail
src=${1:?usage: check-names.sh SOURCE_DIR}
failures=0

# The MSVC names of a .def file: the quoted names, aliases of mingw's.
msvc_names() { sed -n 's/^ *"\([^"]*\)" *=.*/\1/p' "$1"; }
# The C++ names of the version script.
itanium_names() { sed -n 's/^ *\(_Z[A-Za-z0-9_]*\);.*/\1/p' "$1"; }

# expect BINDING WHAT BLOCK NAMES...: each name stands quoted in the block.
expect() {
  local binding=$1 what=$2 block=$3
  shift 3
  if [ -z "$block" ]; then
    echo "$binding: no block for $what"
    failures=$((failures + 1))
    return
  fi
  local name
  for name in "$@"; do
    # The names hold ? and @, which grep -F takes as they stand.
    if grep -qF -e "\"$name\"" -e "'$name'" <<<"$block"; then
      echo "$binding $what: $name"
    else
      echo "$binding $what: $name is missing"
      failures=$((failures + 1))
    fi
  done
}

mapfile -t i686 < <(msvc_names "$src/cmake/Kelvor-i686.def")
mapfile -t x64 < <(msvc_names "$src/cmake/Kelvor-x86_64.def")
mapfile -t linux < <(itanium_names "$src/cmake/kelvor.map")
for list in i686 x64 linux; do
  declare -n names=$list
  if [ "${#names[@]}" -ne 2 ]; then
    echo "expected two C++ names in the $list list, found ${#names[@]}: ${names[*]}"
    exit 1
  fi
done

cs=$src/bindings/Kelvor.cs
expect Kelvor.cs "Windows x86" "$(sed -n '/static class Windows32Names/,/^  }/p' "$cs")" "${i686[@]}"
expect Kelvor.cs "Windows x64" "$(sed -n '/static class Windows64Names/,/^  }/p' "$cs")" "${x64[@]}"
expect Kelvor.cs Linux "$(sed -n '/static class LinuxNames/,/^  }/p' "$cs")" "${linux[@]}"

pas=$src/bindings/Kelvor.pas
# The blocks of the unit's {$if} on the platform (the $ are sed's).
# shellcheck disable=SC2016
{
expect Kelvor.pas "Windows x64" "$(sed -n '/^{\$if defined(MSWINDOWS) and/,/^{\$elseif/p' "$pas")" "${x64[@]}"
expect Kelvor.pas "Windows x86" "$(sed -n '/^{\$elseif defined(MSWINDOWS)}/,/^{\$else}/p' "$pas")" "${i686[@]}"
expect Kelvor.pas Linux "$(sed -n '/^{\$elseif defined(MSWINDOWS)}/,/^{\$ifend}/p' "$pas" | sed -n '/^{\$else}/,$p')" \
  "${linux[@]}"
}

if [ "$failures" -ne 0 ]; then
  echo "$failures name(s) missing"
  exit 1
fi
