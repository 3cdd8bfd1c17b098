#!/usr/bin/env bash
# The printer link: a simulated QT510 at 115200 baud on COM1. kelvor finds its
# line rate, has it print an X reading, asks its model and identification, and
# closes; then the bytes that crossed the line are shown.
set -euo pipefail
: "${KELVOR:?path of the kelvor program}" "${KELVOR_SIM:?path of kelvor-printer-sim}"

source "$(dirname "${BASH_SOURCE[0]}")/../lib/printer-sim.sh"
start_printer_sim printer-sim.out --model QT510 --baud 115200 --log printer-traffic.txt
echo "simulated QT510 at 115200 baud on $KELVOR_COM1 (COM1)"

echo "\$ kelvor --port COM1 --model QT510 x-reading"
"$KELVOR" --port COM1 --model QT510 x-reading
echo "\$ kelvor --port COM1 --model QT510 identification"
"$KELVOR" --port COM1 --model QT510 identification

stop_printer_sim
echo "bytes on the line (in: to the printer, out: from it; noise: at a rate the printer does not use):"
cat printer-traffic.txt
