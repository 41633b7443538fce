#!/usr/bin/env bash
# A list of servers whose first entry is a name the name server never
# answers, made real: in mount and network namespaces of the test's own,
# /etc/resolv.conf points at a local UDP port where silent-dns reads every
# query and drops it, and /etc/hosts lacks the name. The module is given
# Host=<that name>,127.0.0.1, and a server of one button listens on
# 127.0.0.1. The hanging lookup must not hold up the second entry: after 1 s
# of the lookup pending the second's round begins, so the first button
# comes within 3 s of RcStart (the goal is about 1 s), and the trace says
# the move once.
#
#   hung_first_server.sh [--measure]
#     --measure  prints "figure hung_first_server_first_button_ms N"
#
# Map: into the namespaces; the silent name server, resolv.conf and hosts;
# check a lookup really hangs; the server on 127.0.0.1; the case; its checks.
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 100 -n -m -- "$0" "$@"
fault_inside
# After the checks of fault_enter: it needs the native build.
source "$(dirname "$0")/address_lib.sh"
fault_options - "$@"

readonly DNS_SECONDS=60
readonly UP_SECONDS=10
readonly GOAL_MS=1000
readonly FIRST_BUTTON_LIMIT_MS=3000
# How long an entry's lookup may be pending before the next entry's round
# begins, as the trace says it.
next_server_ms="$(fault_module_value kNextServerMs)"
readonly NEXT_SERVER_MS="$next_server_ms"

fault_silent_dns "$DNS_SECONDS"

address_server up 127.0.0.1 KEY_SECOND "$UP_SECONDS"
address_case up "$FAULT_NAME,127.0.0.1" "$UP_SECONDS" KEY_SECOND
address_server_end
first_ms="$(address_button_ms up KEY_SECOND)"
if [ -z "$first_ms" ]; then
  fault_show_logs
  fault_fail "no button in $UP_SECONDS s: the hanging lookup held up the second server"
fi
fault_say "the first button $first_ms ms after RcStart (goal $GOAL_MS ms)"
address_trace_has up "server 1 of 2 \($FAULT_NAME:$FAULT_PORT\) has not answered in $NEXT_SERVER_MS ms: trying server 2 of 2 \(127.0.0.1:$FAULT_PORT\), its lookup let go" \
  "the move from the hanging name to the second server"
address_trace_has up "connected to 127.0.0.1:$FAULT_PORT \(server 2 of 2\)" \
  "the connection to the second server"
if [ "$first_ms" -gt "$FIRST_BUTTON_LIMIT_MS" ]; then
  fault_show_logs
  fault_fail "the first button took $first_ms ms (past $FIRST_BUTTON_LIMIT_MS ms)"
fi
$measure && echo "figure hung_first_server_first_button_ms $first_ms"
echo "PASS: Host=$FAULT_NAME,127.0.0.1 with $FAULT_NAME hanging: the first button" \
  "from the second server after $first_ms ms"
