#!/usr/bin/env bash
# A server address that drops every packet, made real: in a network
# namespace of the test's own, 10.99.0.2 is an address of the namespace's
# loopback and nftables drops every packet to it, so a connect there gets no
# answer, not even a reset, and stays pending. The module is given that
# dotted address (never looked up). First the demo host lets it try for a
# bit over one connect limit: the trace must say the attempt was given up
# at its 5 s limit (not before 4.5 s) and a next attempt must have been
# sent. Then lookup_stop_host starts and stops it while each connect is
# pending: every RcStop must return within 1000 ms (a wide margin: the goal
# is 100 ms, and the figure tells how close), the module must unload right
# after, and the worker must never be ended by force.
#
#   dropped_connect.sh [--measure] [--repeats N]
#     --measure  prints "figure dropped_connect_giveup_ms N",
#                "figure dropped_connect_stop_median_ms N" and
#                "figure dropped_connect_stop_ms N" (the longest stop)
#     --repeats  the start/stop cycles while a connect is pending (10)
#
# Map: into the namespace; the address and the table that drops its packets
# (and keeps each attempt's source port); check a connect there hangs; one
# limit's worth of tries; the stop cycles; check the trace.
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 60 -n -- "$0" "$@"
fault_inside
fault_options 10 "$@"

readonly DROP_ADDRESS=10.99.0.2
# The module's connect limit, in whole seconds as its trace says it, and
# the earliest give-up that passes: well past the 3 s at which Windows
# sends a lost SYN again.
limit_ms="$(fault_module_value kConnectLimitMs)"
readonly LIMIT_S=$((limit_ms / 1000))
readonly EARLIEST_GIVEUP_MS=$((limit_ms * 9 / 10))
# A bit over one limit: the first attempt given up and the next one begun.
readonly HOST_SECONDS=$((LIMIT_S + 2))
# The longest RcStop that passes.
readonly STOP_LIMIT_MS=1000
readonly TARGET="$DROP_ADDRESS:$FAULT_PORT"

# The namespace's own address: nothing outside it can be reached through
# it. Each attempt is one SYN source port (a retransmission reuses it).
ip addr add "$DROP_ADDRESS/32" dev lo
fault_drop_address "$DROP_ADDRESS"

# One limit's worth of tries, then a stop during the next attempt.
fault_settings "$DROP_ADDRESS" >/dev/null
sent_before="$(fault_attempts_sent)"
fault_demo_host "$HOST_SECONDS" KEY_NEVER_SENT
if ! fault_wait_host_end $((HOST_SECONDS + 15)); then
  fault_show_logs
  fault_fail "the demo host did not end after $HOST_SECONDS s"
fi
tries=$(($(fault_attempts_sent) - sent_before))
giveup="connect to $TARGET gave no answer in $LIMIT_S s; retry in [0-9]+ ms"
if ! grep -q -E "$giveup" "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the trace does not say the attempt was given up at its $LIMIT_S s limit"
fi
# Both lines carry the module's local time of day; the attempt opens as
# the worker begins.
giveup_ms="$(awk -v giveup="$giveup" '
  function ms(clock, t) { split(clock, t, ":"); return int((t[1] * 3600 + t[2] * 60 + t[3]) * 1000 + 0.5) }
  / started: / && !begun { begun = ms($2) }
  $0 ~ giveup && begun { d = ms($2) - begun; if (d < 0) d += 86400000; print d; exit }
' "$FAULT_WORK/trace.txt")"
[ -n "$giveup_ms" ] || fault_fail "no start line before the give-up in the trace"
fault_say "first attempt given up $giveup_ms ms after the start; $tries attempts sent"
[ "$giveup_ms" -ge "$EARLIEST_GIVEUP_MS" ] ||
  fault_fail "the attempt was given up after $giveup_ms ms, before its $LIMIT_S s limit"
[ "$tries" -ge 2 ] ||
  fault_fail "$tries attempts reached $TARGET in $HOST_SECONDS s: no next attempt after the give-up"
demo_stop_ms="$(awk '/RcStop took/ { print int($(NF - 1) + 0.5) }' "$FAULT_WORK/host.log")"
[ "${demo_stop_ms:-$STOP_LIMIT_MS}" -lt "$STOP_LIMIT_MS" ] ||
  fault_fail "the demo host's RcStop during the next attempt took ${demo_stop_ms:-?} ms"

# Start/stop cycles, each stop while the cycle's connect is pending.
sent_before="$(fault_attempts_sent)"
fault_lookup_host 40 "$FAULT_WORK/cycles.log" \
  --name "$DROP_ADDRESS" --pending connect --repeats "$repeats"
grep -v '^figure' "$FAULT_WORK/cycles.log" | tail -3
cycle_tries=$(($(fault_attempts_sent) - sent_before))
[ "$cycle_tries" -ge "$repeats" ] ||
  fault_fail "$cycle_tries attempts reached $TARGET in $repeats cycles: some stops found no connect"

if grep -q "ended by force" "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the trace says a worker was ended by force"
fi
# A refused connect or one that got through would mean the packets were
# not all dropped; the cycles' stops all come before any limit.
if grep -q -E "connect to $TARGET failed|connected to $TARGET" "$FAULT_WORK/trace.txt" ||
  [ "$(grep -c -E "$giveup" "$FAULT_WORK/trace.txt")" -ne 1 ]; then
  fault_show_logs
  fault_fail "the trace shows connects to $TARGET that did not stay pending"
fi
figure() { awk -v name="$1" '$1 == "figure" && $2 == name { print $3 }' "$FAULT_WORK/cycles.log"; }
stop_median="$(figure rcstop_connect_median_ms)"
stop_max="$(figure rcstop_connect_max_ms)"
if $measure; then
  echo "figure dropped_connect_giveup_ms $giveup_ms"
  echo "figure dropped_connect_stop_median_ms $stop_median"
  echo "figure dropped_connect_stop_ms $stop_max"
fi
echo "PASS: a dropped connect given up after $giveup_ms ms and tried again;" \
  "$repeats stops while a connect was pending, longest $stop_max ms (median $stop_median ms)"
