# Shared by the fault tests of addresses (sourced after fault_lib.sh, inside
# the namespaces): a server of one button on an address of the test's
# choosing, one run of the demo host as a case of its own, and what its
# logs say.
#
# Map: the server on an address; a case (its settings, the host's run,
# its logs kept under the case's name); the first button's time.

readonly ADDRESS_SERVER="$FAULT_NATIVE/tests/faults/one-button-server"
[ -x "$ADDRESS_SERVER" ] || fault_fail "$ADDRESS_SERVER is missing: run 'make native' first"

# address_server NAME ADDRESS BUTTON SECONDS: a server on ADDRESS (IPv4, or
# IPv6 only) at FAULT_PORT that sends BUTTON to its one client and ends,
# or ends after SECONDS; returns once it listens, with its pid in
# ADDRESS_SERVER_PID.
address_server() {
  local name="$1" address="$2"
  "$ADDRESS_SERVER" --listen "$address" --port "$FAULT_PORT" --button "$3" \
    --seconds "$4" >"$FAULT_WORK/$name.server.log" 2>&1 &
  ADDRESS_SERVER_PID=$!
  fault_listening "$ADDRESS_SERVER_PID" "$FAULT_WORK/$name.server.log" \
    "the server '$name' on $address"
}

# Ends the server of address_server, so that the port is free for the next.
address_server_end() {
  kill -TERM "$ADDRESS_SERVER_PID" 2>/dev/null || true
  wait "$ADDRESS_SERVER_PID" 2>/dev/null || true
}

# address_case NAME HOST SECONDS UNTIL-BUTTON: the demo host with Host=HOST,
# for SECONDS or until the button; returns once RcStop has returned (or
# fails). Its output is left in NAME.log and its trace in NAME.trace.log,
# which fault_show_logs shows and the next case does not overwrite.
address_case() {
  local name="$1" host="$2" seconds="$3" until="$4"
  rm -f "$FAULT_WORK/trace.txt"
  fault_settings "$host" >/dev/null
  fault_demo_host "$seconds" "$until"
  if ! fault_wait_host_end $((seconds + 15)); then
    fault_show_logs
    fault_fail "$name: the demo host did not end within $seconds s and its margin"
  fi
  # A Windows program's lines end in CR LF.
  sed 's/\r$//' "$FAULT_WORK/host.log" >"$FAULT_WORK/$name.log"
  if [ -f "$FAULT_WORK/trace.txt" ]; then
    sed 's/\r$//' "$FAULT_WORK/trace.txt" >"$FAULT_WORK/$name.trace.log"
  else
    : >"$FAULT_WORK/$name.trace.log"
  fi
  rm -f "$FAULT_WORK/host.log" "$FAULT_WORK/trace.txt"
}

# address_button_ms NAME BUTTON: the milliseconds from RcStart to BUTTON in
# the case's output (the demo host's own count), or nothing when it never
# came. Its lines read "<stamp>      312 ms  BUTTON".
address_button_ms() {
  awk -v button="$2" '$3 == "ms" && $4 == button { print int($2 + 0.5); exit }' \
    "$FAULT_WORK/$1.log"
}

# address_trace_has NAME REGEX WHAT: fails, with the logs, unless the
# case's trace has a line matching REGEX.
address_trace_has() {
  grep -q -E "$2" "$FAULT_WORK/$1.trace.log" && return 0
  fault_show_logs
  fault_fail "$1: the trace does not say $3"
}
