#!/usr/bin/env bash
# A record file: each record is a 4-byte little-endian length and its bytes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/demo-commands.sh"
printf '\x05\x00\x00\x00hello\x00\x00\x00\x00\x03\x00\x00\x00abc' > sample.rec
shown "kelvor records sample.rec"
head -c 18 sample.rec > truncated.rec
shown "kelvor records truncated.rec" "the last record is cut short" || echo "(exit status $?)"
