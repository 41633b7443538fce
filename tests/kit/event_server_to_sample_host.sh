#!/usr/bin/env bash
# The kit's two Windows programs together, as a Windows user would run
# them: the event server tool (rc-event-server.exe) plays a script, and
# the sample host (sample_host.exe) with the module prints the buttons it
# gets. Both run under Wine. The host must print the taps in their order
# and the held button again once Delay1 has passed (so the server's hold
# really lasts); the server's log must show every line sent, its hold's
# repeats spread over the hold, and a clean end.
#
#   event_server_to_sample_host.sh RUN-IN-WINE PREFIX SERVER SAMPLE-HOST
#                                  MODULE WORK-DIR
set -euo pipefail

run_in_wine="$1" prefix="$2" server="$3" host="$4" module="$5" work="$6"
mkdir -p "$work"
rm -f "$work"/server.log "$work"/host.log

# Bounds that catch a hang, not a slow machine (a Wine program takes a few
# seconds to start on a loaded one).
listen_bound_s=60
end_bound_s=90
host_seconds=120
poll_s=0.2

cat >"$work/script.txt" <<'SCRIPT'
wait-client 1 60000
tap KEY_PLAY
wait 300
# Held 1.6 s, a repeat every 100 ms: the first passes, and the module
# passes the repeats again once Delay1 (its default, 1000 ms, as
# src/settings/settings_limits.h gives it) has gone by.
hold KEY_VOLUMEUP 1600 100
wait 300
tap KEY_OK
wait 300
tap KEY_DOWN
wait 500
SCRIPT

server_pid="" host_pid=""
cleanup() {
  for pid in $host_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$run_in_wine" "$prefix" "$server" --port 0 --script "$work/script.txt" \
  >"$work/server.log" 2>&1 &
server_pid=$!

# The first line names the port: "listening on 127.0.0.1:PORT".
deadline=$((SECONDS + listen_bound_s))
until grep -q '^listening on ' "$work/server.log" 2>/dev/null; do
  if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the event server did not start listening:"; cat "$work/server.log"
    exit 1
  fi
  sleep "$poll_s"
done
port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")"
printf '[QuorvelClient]\r\nPort=%s\r\n' "$port" >"$work/host.ini"

"$run_in_wine" "$prefix" "$host" "$module" "$work/host.ini" "$host_seconds" \
  >"$work/host.log" 2>&1 &
host_pid=$!

# The server ends by itself after its script; the host runs until killed.
deadline=$((SECONDS + end_bound_s))
while kill -0 "$server_pid" 2>/dev/null; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "the event server's script did not end:"; cat "$work/server.log"
    exit 1
  fi
  sleep "$poll_s"
done
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""
# The last button is posted at once; give the host a moment to print it.
for _ in $(seq 50); do
  grep -q 'button KEY_DOWN' "$work/host.log" && break
  sleep "$poll_s"
done
kill "$host_pid" 2>/dev/null || true
wait "$host_pid" 2>/dev/null || true
host_pid=""

failed=0
fail() { echo "$*"; failed=1; }
server_log="$(tr -d '\r' <"$work/server.log")"
host_log="$(tr -d '\r' <"$work/host.log")"

[ "$server_status" -eq 0 ] || fail "the event server exited with $server_status"
sent="$(grep -c ' sent KEY_' <<<"$server_log" || true)"
# 1 tap + 16 lines of the hold + 2 taps.
[ "$sent" -eq 19 ] || fail "the event server sent $sent lines, not 19"
grep -q 'closed 1 connection and stopped' <<<"$server_log" ||
  fail "the event server did not end with its one client"
# The hold's first and last lines are 1500 ms apart; a server that sent
# them in a burst would be well under 1000 ms.
first_ms="$(sed -n 's/^ *\([0-9]*\) ms  sent KEY_VOLUMEUP repeat 00 .*/\1/p' <<<"$server_log")"
last_ms="$(sed -n 's/^ *\([0-9]*\) ms  sent KEY_VOLUMEUP repeat 0f .*/\1/p' <<<"$server_log")"
if [ -n "$first_ms" ] && [ -n "$last_ms" ]; then
  [ $((last_ms - first_ms)) -ge 1000 ] ||
    fail "the hold's lines span $((last_ms - first_ms)) ms, not about 1500"
else
  fail "the event server's log lacks the hold's first or last line"
fi

grep -q '^started: ' <<<"$host_log" || fail "the sample host did not start"
# The buttons in their order, each held button's run counted once.
order="$(sed -n 's/^button //p' <<<"$host_log" | uniq | tr '\n' ' ')"
[ "$order" = "KEY_PLAY KEY_VOLUMEUP KEY_OK KEY_DOWN " ] ||
  fail "the sample host printed the buttons '$order'"
volume="$(grep -c '^button KEY_VOLUMEUP$' <<<"$host_log" || true)"
[ "$volume" -ge 2 ] ||
  fail "KEY_VOLUMEUP came $volume times: its repeats after Delay1 are missing"

if [ "$failed" -ne 0 ]; then
  echo "--- event server"; echo "$server_log"
  echo "--- sample host"; echo "$host_log"
  exit 1
fi
echo "the sample host got $(grep -c '^button ' <<<"$host_log") buttons from the Windows event server"
