#!/usr/bin/env bash
# kelvor verify of many sealed files: files per second on one core and on all.
#   bench/verify_bench.sh [KELVOR] [COUNT] [SIZE_KIB]
# KELVOR defaults to build/bin/kelvor; 1000 files of 100 KiB each by default.
set -euo pipefail
kelvor=$(realpath "${1:-build/bin/kelvor}")
count=${2:-1000}
size_kib=${3:-100}

folder=$(mktemp -d "${TMPDIR:-/tmp}/verify-bench-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export KELVOR_SIGNING_KEY_BLOB="$folder/SigningKeyBlob.bin"
export KELVOR_SIGNING_KEY_WRAP="$folder/SigningKeyWrapKey.bin"
"$kelvor" key make --public-out public.pem >/dev/null

head -c $((size_kib * 1024)) /dev/urandom > template
files=()
for i in $(seq -w 1 "$count"); do
  cp template "f$i.bin"
  printf '%s' "$i" | dd of="f$i.bin" conv=notrunc status=none
  files+=("f$i.bin")
done
# Half of them as records, as memory dumps carry their line.
for i in "${!files[@]}"; do
  if ((i % 2)); then "$kelvor" seal --record "${files[$i]}" >/dev/null; else "$kelvor" seal "${files[$i]}" >/dev/null; fi
done
cat "${files[@]}" >/dev/null  # into the page cache

run() {
  local jobs=$1 start end
  start=$(date +%s.%N)
  "$kelvor" verify --jobs "$jobs" --public-key public.pem "${files[@]}" > verdicts.txt
  end=$(date +%s.%N)
  local ok
  ok=$(grep -c ': OK' verdicts.txt)
  [ "$ok" -eq "$count" ] || { echo "verify_bench: only $ok of $count files verified" >&2; exit 1; }
  awk -v n="$count" -v s="$start" -v e="$end" -v j="$jobs" \
    'BEGIN { printf "%d files of '"$size_kib"' KiB, --jobs %d: %.3f s, %.0f files/s\n", n, j, e - s, n / (e - s) }'
}
run 1
run "$(nproc)"
