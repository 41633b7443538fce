#!/usr/bin/env bash
# The fault tests in their measuring mode, for `make bench`: runs the seven
# at once (each in namespaces of its own, so they cannot disturb each
# other's network) with the full 30 s outage, and prints their figures as a
# table. A test that cannot run here is shown as skipped.
#
# Map: start the seven; wait for each; read its "figure" lines; the table.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/qc-fault-figures.XXXXXX)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

readonly OUTAGE_S=30
readonly REPEATS=20

echo "fault figures (about $((OUTAGE_S + 10)) s; the seven tests run at once)"
"$here/half_open.sh" --measure >"$work/half_open" 2>&1 &
pids+=("$!")
"$here/half_open.sh" --wake --measure >"$work/half_open_wake" 2>&1 &
pids+=("$!")
"$here/hung_lookup.sh" --measure --repeats "$REPEATS" >"$work/hung_lookup" 2>&1 &
pids+=("$!")
"$here/name_outage.sh" --measure --outage "$OUTAGE_S" >"$work/name_outage" 2>&1 &
pids+=("$!")
"$here/dropped_connect.sh" --measure --repeats "$REPEATS" >"$work/dropped_connect" 2>&1 &
pids+=("$!")
"$here/several_addresses.sh" --measure >"$work/several_addresses" 2>&1 &
pids+=("$!")
"$here/ipv6_server.sh" --measure >"$work/ipv6_server" 2>&1 &
pids+=("$!")
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  code=$?
  # 77 is a skip: the figures of that test are shown as such.
  if [ "$code" -ne 0 ] && [ "$code" -ne 77 ]; then status=1; fi
done
pids=()

# figure TEST NAME: the value of one figure, or "-" when the test gave none.
# A Windows program's lines end in CR LF.
figure() {
  awk -v name="$2" '{ sub(/\r$/, "") }
    $1 == "figure" && $2 == name { print $3; found = 1 }
    END { if (!found) print "-" }' "$work/$1"
}
seconds() { [ "$1" = - ] && echo - || awk -v ms="$1" 'BEGIN { printf "%.1f s", ms / 1000 }'; }
row() { printf '| %-62s | %-22s | %-8s |\n' "$1" "$2" "$3"; }

row "fault" "module" "goal"
row "--------------------------------------------------------------" "----------------------" "--------"
row "half-open connection: server gone -> button from a fresh one" \
  "$(seconds "$(figure half_open half_open_ms)")" "< 30 s"
row "the same, gone while the machine slept -> button (after the wake)" \
  "$(seconds "$(figure half_open_wake half_open_wake_ms)")" "< 15 s"
row "RcStop while its own lookup hangs (median / max, $(figure hung_lookup rcstop_lookup_count) stops)" \
  "$(figure hung_lookup rcstop_lookup_median_ms) / $(figure hung_lookup rcstop_lookup_max_ms) ms" "< 100 ms"
row "RcStop with every lookup slot hung (median / max, $(figure hung_lookup rcstop_pool_full_count) stops)" \
  "$(figure hung_lookup rcstop_pool_full_median_ms) / $(figure hung_lookup rcstop_pool_full_max_ms) ms" "< 100 ms"
row "threads after $REPEATS quick cycles (before the first)" \
  "$(figure hung_lookup threads_most) ($(figure hung_lookup threads_before))" "<= +6"
row "server and name back after $OUTAGE_S s -> first button" \
  "$(seconds "$(figure name_outage outage_back_ms)")" "< 1.5 s"
row "connect to an address that drops every packet -> given up" \
  "$(seconds "$(figure dropped_connect dropped_connect_giveup_ms)")" "5 s"
row "RcStop while that connect is pending (median / max, $REPEATS stops)" \
  "$(figure dropped_connect dropped_connect_stop_median_ms) / $(figure dropped_connect dropped_connect_stop_ms) ms" "< 100 ms"
row "a name whose first address drops every packet -> first button" \
  "$(figure several_addresses several_addresses_first_button_ms) ms" "< 1 s"
row "server on ::1 only -> button (localhost, v4 first, ::1, [::1])" \
  "$(figure ipv6_server ipv6_server_localhost_button_ms) / $(figure ipv6_server ipv6_server_localhost_ipv4_first_button_ms) / $(figure ipv6_server ipv6_server_literal_button_ms) / $(figure ipv6_server ipv6_server_bracketed_button_ms) ms" "< 1 s"

for t in half_open half_open_wake hung_lookup name_outage dropped_connect several_addresses ipv6_server; do
  if grep -q '^SKIP' "$work/$t"; then echo "$t: $(grep '^SKIP' "$work/$t")"; fi
  if grep -q '^FAIL' "$work/$t"; then echo "$t failed:"; cat "$work/$t"; fi
done
exit "$status"
