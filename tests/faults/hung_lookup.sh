#!/usr/bin/env bash
# A name server that never answers, made real: in mount and network
# namespaces of the test's own, /etc/resolv.conf points at a local UDP port
# where silent-dns reads every query and drops it (with the resolver's
# longest timeouts), and /etc/hosts lacks the name. The module is given that
# name. lookup_stop_host then checks, under Wine, that RcStop returns within
# 100 ms while the lookup hangs, that the module can be unloaded right
# after, that ~20 quick start/stop cycles leave the thread count bounded
# (the host's threads, at most 4 hanging lookups and a small margin), and
# that a later start with 127.0.0.1 and a local server gets a button.
#
#   hung_lookup.sh [--measure] [--repeats N]
#     --measure prints the "figure NAME VALUE" lines of lookup_stop_host
#
# Map: into the namespaces; the silent name server, resolv.conf and hosts;
# check that a lookup really hangs; the Win32 host; check that the lookups
# filled the module's pool and reached the name server.
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 150 -n -m -- "$0" "$@"
fault_inside
fault_options 20 "$@"

# Longer than the whole test: the name server outlives every lookup sent.
readonly DNS_SECONDS=140
# The module keeps at most this many lookups alive at once.
lookup_slots="$(fault_module_value kLookupSlots)"
readonly LOOKUP_SLOTS="$lookup_slots"

fault_silent_dns "$DNS_SECONDS"

queries_before="$(grep -c '^query' "$FAULT_WORK/dns.log" || true)"
fault_lookup_host "${QC_HOST_LIMIT:-100}" "$FAULT_WORK/host.log" \
  --name "$FAULT_NAME" --repeats "$repeats"
grep -v '^figure' "$FAULT_WORK/host.log" | tail -4

if ! grep -q "lookup of $FAULT_NAME waits: $LOOKUP_SLOTS earlier lookups have not ended" \
  "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the module's lookups never filled its pool: they did not hang"
fi
queries=$(($(grep -c '^query' "$FAULT_WORK/dns.log" || true) - queries_before))
[ "$queries" -ge "$LOOKUP_SLOTS" ] ||
  fault_fail "the silent name server got $queries queries, fewer than $LOOKUP_SLOTS hanging lookups"
$measure && grep '^figure' "$FAULT_WORK/host.log"
echo "PASS: $repeats stops during a hung lookup, $queries queries left unanswered," \
  "$(awk '/^figure rcstop_max_ms/ { print "longest stop " $3 " ms," }' "$FAULT_WORK/host.log")" \
  "$(awk '/^figure threads_most/ { print "at most " $3 " threads" }' "$FAULT_WORK/host.log")"
