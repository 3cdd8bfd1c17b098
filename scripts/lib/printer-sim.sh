# Sourced by the demo steps: start_printer_sim OUT ARGS... starts the printer
# simulator with ARGS in the background, waits for the device it prints into
# OUT, exports it as KELVOR_COM1 and kills the simulator when the step exits.
# stop_printer_sim ends it so that its traffic log is complete.
start_printer_sim() {
  local out=$1
  shift
  "$KELVOR_SIM" "$@" >"$out" &
  printer_sim=$!
  trap 'kill "$printer_sim" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  KELVOR_COM1=$(head -n 1 "$out")
  # An empty KELVOR_COM1 would leave COM1 to the machine's own first serial
  # port, where a real printer may be.
  if [ -z "$KELVOR_COM1" ] || ! kill -0 "$printer_sim" 2>/dev/null; then
    echo "demo: the printer simulator did not start" >&2
    exit 1
  fi
  export KELVOR_COM1
}

stop_printer_sim() {
  kill -TERM "$printer_sim"
  wait "$printer_sim" || true
  trap - EXIT
}
