#!/usr/bin/env bash
# A name with two addresses, the first of which drops every packet, made
# real: in network and mount namespaces of the test's own, both addresses
# are on the namespace's loopback, a private /etc/hosts gives the name both,
# and nftables drops every packet to the one the system's resolver puts
# first (the order the module is given). A server of one button listens
# on the other. The module is given the name.
#   up:   the first button must arrive about one attempt's head start
#         (250 ms) after RcStart, not after the dropped attempt's 5 s limit:
#         within 1 s is the goal, past 3 s fails. A SYN must have reached
#         the dropped address (so it was tried, and first: nothing is tried
#         after a connect) and the trace must say the other one connected.
#   down: nothing listens on the second address, so its connect is refused
#         while the first still tries: the trace must name both attempts,
#         the refused one first ("the other attempts go on") and the
#         dropped one at its limit after it.
#
#   several_addresses.sh [--measure]
#     --measure  prints "figure several_addresses_first_button_ms N"
#
# Map: into the namespaces; the addresses, the hosts file and the order
# the resolver gives; the table that drops the first one's packets; check a
# connect there hangs; the two cases; their checks.
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 100 -n -m -- "$0" "$@"
fault_inside
# After the checks of fault_enter: it needs the native build.
source "$(dirname "$0")/address_lib.sh"
fault_options - "$@"

readonly NAME=qc-server.test
# Both in one block, each its own source address: glibc's RFC 6724 sorting
# finds no rule between them and keeps the hosts file's order (127.0.0.1,
# of a smaller scope, would be sorted first). The test takes whatever order
# the resolver gives all the same.
readonly ADDRESSES=(10.99.0.2 10.99.0.3)
# The first button's goal and the bound that fails.
readonly GOAL_MS=1000
readonly FIRST_BUTTON_LIMIT_MS=3000
readonly UP_SECONDS=10
# The module's connect limit, in whole seconds as its trace says it, and a
# bit over it: the dropped attempt given up.
limit_ms="$(fault_module_value kConnectLimitMs)"
readonly LIMIT_S=$((limit_ms / 1000))
readonly DOWN_SECONDS=$((LIMIT_S + 1))

for address in "${ADDRESSES[@]}"; do ip addr add "$address/32" dev lo; done
fault_replace_file /etc/hosts "$(grep -v -F "$NAME" /etc/hosts || true)
${ADDRESSES[0]} $NAME
${ADDRESSES[1]} $NAME"

# The order the system's resolver gives (Wine asks the same getaddrinfo).
mapfile -t order < <(getent ahosts "$NAME" | awk '$2 == "STREAM" { print $1 }')
[ "${#order[@]}" -eq 2 ] ||
  fault_fail "the resolver gives ${#order[@]} addresses for $NAME (${order[*]:-none}), not 2"
readonly DROPPED="${order[0]}" SERVING="${order[1]}"
fault_say "the resolver's order for $NAME: $DROPPED (dropped), $SERVING (the server)"

# The first address in the resolver's order answers nothing.
fault_drop_address "$DROPPED"

# Up: the server on the second address.
address_server up "$SERVING" KEY_FIRST "$UP_SECONDS"
sent_before="$(fault_attempts_sent)"
address_case up "$NAME" "$UP_SECONDS" KEY_FIRST
address_server_end
first_ms="$(address_button_ms up KEY_FIRST)"
if [ -z "$first_ms" ]; then
  fault_show_logs
  fault_fail "up: no button in $UP_SECONDS s"
fi
fault_say "up: the first button $first_ms ms after RcStart (goal $GOAL_MS ms)"
address_trace_has up "connected to $SERVING:$FAULT_PORT\$" "the attempt to $SERVING connected"
if [ $(($(fault_attempts_sent) - sent_before)) -lt 1 ]; then
  fault_show_logs
  fault_fail "up: no attempt reached $DROPPED: the module did not try the first address first"
fi
if [ "$first_ms" -gt "$FIRST_BUTTON_LIMIT_MS" ]; then
  fault_show_logs
  fault_fail "up: the first button took $first_ms ms (past $FIRST_BUTTON_LIMIT_MS ms): the second address waited for the first"
fi

# Down: nothing listens on the second address.
address_case down "$NAME" "$DOWN_SECONDS" KEY_NEVER_SENT
refused="connect to $SERVING:$FAULT_PORT failed \(error [0-9]+\); the other attempts go on"
giveup="connect to $DROPPED:$FAULT_PORT gave no answer in $LIMIT_S s; retry in [0-9]+ ms"
address_trace_has down "$refused" "the refused attempt to $SERVING left the other trying"
address_trace_has down "$giveup" "the attempt to $DROPPED was given up at its limit"
refused_line="$(grep -n -m1 -E "$refused" "$FAULT_WORK/down.trace.log" | cut -d: -f1)"
giveup_line="$(grep -n -m1 -E "$giveup" "$FAULT_WORK/down.trace.log" | cut -d: -f1)"
if [ "$refused_line" -gt "$giveup_line" ]; then
  fault_show_logs
  fault_fail "down: the attempt to $DROPPED was given up before the one to $SERVING was refused"
fi
grep -h -E 'connect(ed)? to' "$FAULT_WORK/up.trace.log" "$FAULT_WORK/down.trace.log" | head -4

$measure && echo "figure several_addresses_first_button_ms $first_ms"
echo "PASS: $NAME as $DROPPED (dropped) then $SERVING: the first button after" \
  "$first_ms ms, connected to $SERVING; with $SERVING refusing, both attempts traced in order"
