#!/usr/bin/env bash
# A half-open connection, made real: the module is connected and idle when
# every packet of its connection starts to be dropped and the server is
# killed, so no close ever reaches the module. A fresh server then listens
# on the same port. Keep-alive (10 s idle, probes every second) must notice
# the dead connection and the worker must reconnect to the fresh server:
# its button has to arrive within 30 s of the old server's death (about
# 20 s is expected). Runs in a network namespace of its own, with nftables
# dropping only the old connection's packets (matched by the module's
# ephemeral port), so that a new connection goes through.
#
# With --wake the connection dies while the machine "sleeps": the host
# (wake_host, the module's code linked in) hands the worker a resume event
# as the packets start to be dropped, and the wake's probe must notice the
# dead connection much sooner (within 15 s here: keep-alive under Linux,
# and so Wine, counts whole seconds, so the probe is 1 s and then 9 probes
# a second apart; about 3 s on Windows, which takes the 200 ms between
# probes).
#
#   half_open.sh [--wake] [--measure]   --measure prints "figure
#                                       half_open_ms N" (half_open_wake_ms)
#
# Map: into the namespace; Wine prefix; old server and host, first button;
# find the connection, drop its packets, kill the old server (and wake);
# fresh server; wait for its button; check the trace says the connection
# was lost (to the probe, after a wake).
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 120 -n -- "$0" "$@"
fault_inside
wake=false
options=()
for option in "$@"; do
  if [ "$option" = --wake ]; then wake=true; else options+=("$option"); fi
done
fault_options - "${options[@]}"

readonly HOST_SECONDS=60
if $wake; then
  readonly NOTICE_LIMIT_S=15 FIGURE=half_open_wake_ms
else
  readonly NOTICE_LIMIT_S=30 FIGURE=half_open_ms
fi
readonly WAKE_FILE="$FAULT_WORK/wake"

fault_server old "wait-client 1 20000
tap KEY_BEFORE
wait 120000"
fault_settings 127.0.0.1 >/dev/null
if $wake; then
  fault_stamped "$FAULT_WORK/host.log" timeout --kill-after=5 \
    "$((HOST_SECONDS + 15))" wine "$FAULT_WAKE_HOST" \
    --settings "$(fault_winpath "$FAULT_WORK/host.ini")" \
    --wake-file "$(fault_winpath "$WAKE_FILE")" --seconds "$HOST_SECONDS" \
    --until KEY_AFTER
else
  fault_demo_host "$HOST_SECONDS" KEY_AFTER
fi
if ! fault_wait_line "$FAULT_WORK/host.log" KEY_BEFORE 20 >/dev/null; then
  fault_show_logs
  fault_fail "no first button from the old server"
fi

# The module's side of the connection: the socket whose peer is the port.
local_end="$(ss -Htn state established "( dport = :$FAULT_PORT )" |
  awk 'NR == 1 { print $3 }')"
ephemeral="${local_end##*:}"
[[ "$ephemeral" =~ ^[0-9]+$ ]] || fault_fail "no established connection found by ss"
fault_say "connected from port $ephemeral; dropping its packets, killing the server"
nft -f - <<NFT
table inet qc_fault {
  chain input {
    type filter hook input priority 0; policy accept;
    tcp sport $ephemeral drop
    tcp dport $ephemeral drop
  }
}
NFT
kill -KILL "$FAULT_SERVER_PID"
gone_us="$(fault_now_us)"
if $wake; then
  touch "$WAKE_FILE"
  fault_wait_line "$FAULT_WORK/host.log" "wake delivered" 5 >/dev/null ||
    fault_fail "the host did not deliver the wake"
fi
wait "$FAULT_SERVER_PID" 2>/dev/null || true

fault_server fresh "wait-client 1 $((NOTICE_LIMIT_S * 1000 + 10000))
tap KEY_AFTER
wait 1000"
if ! after_us="$(fault_wait_line "$FAULT_WORK/host.log" KEY_AFTER "$NOTICE_LIMIT_S")"; then
  fault_show_logs
  fault_fail "no button from the fresh server within $NOTICE_LIMIT_S s of the old one's death"
fi
elapsed_ms=$(((after_us - gone_us) / 1000))
fault_say "button from the fresh server $elapsed_ms ms after the old one died"
fault_wait_host_end 10 || fault_fail "the host did not end after its last button"
if ! grep -q "connection to 127.0.0.1:$FAULT_PORT lost (error" "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the trace does not say the connection was lost: the fault was not a half-open connection"
fi
if $wake && ! grep -q "the probe found the connection gone" "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the trace does not say the wake's probe found the connection gone"
fi
grep -E 'lost|connected|woke|probe' "$FAULT_WORK/trace.txt"
$measure && echo "figure $FIGURE $elapsed_ms"
echo "PASS: half-open connection noticed, fresh server reached in $elapsed_ms ms"
