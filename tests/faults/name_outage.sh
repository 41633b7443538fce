#!/usr/bin/env bash
# A server and its name both gone at start, made real: in mount and network
# namespaces of the test's own, /etc/hosts (a bind-mounted file of the
# test's) lacks the name and /etc/resolv.conf points at a port with no
# listener, so every lookup fails at once. The module is started with that
# name and no server. After the outage the name is appended to the hosts
# file in place (a bind mount keeps the inode, so the resolver sees it) and
# the server starts; a button must then arrive, within about the longest
# back-off (1 s) and a lookup and connect. The time from "both back" to the
# first button is printed.
#
#   name_outage.sh [--measure] [--outage SECONDS]
#     --outage   how long both stay away (default 5; the benchmark uses 30)
#     --measure  prints "figure outage_back_ms N"
#
# Map: into the namespaces; hosts and resolv.conf; the host alone through
# the outage; check the trace saw the failing lookup; server and name back;
# wait for the button.
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
measure=false
outage=5
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --measure) measure=true ;;
    --outage) outage="$2"; shift ;;
    *) fault_fail "unknown option $1" ;;
  esac
  shift
done
[[ "$outage" =~ ^[0-9]+$ ]] && [ "$outage" -le 600 ] || fault_fail "--outage takes 0 to 600 seconds"
fault_enter "$((outage + 90))" -n -m -- "$0" "${args[@]}"
fault_inside

# A generous bound for the check; the figure is what tells how fast it was.
readonly BACK_LIMIT_S=15

fault_private_hosts
# Nothing listens on port 53 here: each lookup is refused and fails at once.
fault_replace_file /etc/resolv.conf "nameserver 127.0.0.1
options timeout:1 attempts:1"

fault_settings "$FAULT_NAME" >/dev/null
fault_demo_host "$((outage + BACK_LIMIT_S + 10))" KEY_BACK
fault_wait_line "$FAULT_WORK/host.log" "started;" 20 >/dev/null ||
  { fault_show_logs; fault_fail "the host did not start"; }
sleep "$outage"
if ! grep -q "lookup of $FAULT_NAME failed" "$FAULT_WORK/trace.txt"; then
  fault_show_logs
  fault_fail "the trace shows no failed lookup: the name was not missing"
fi

fault_server back "wait-client 1 $((BACK_LIMIT_S * 1000 + 5000))
tap KEY_BACK
wait 1000"
# In place: a new file would not be seen through the bind mount.
echo "127.0.0.1 $FAULT_NAME" >>/etc/hosts
back_us="$(fault_now_us)"
fault_say "after $outage s, the server listens and the name is in /etc/hosts"
if ! button_us="$(fault_wait_line "$FAULT_WORK/host.log" KEY_BACK "$BACK_LIMIT_S")"; then
  fault_show_logs
  fault_fail "no button within $BACK_LIMIT_S s of the server and the name coming back"
fi
elapsed_ms=$(((button_us - back_us) / 1000))
fault_wait_host_end 10 || fault_fail "the host did not end after its button"
grep -E 'lookup|connect' "$FAULT_WORK/trace.txt"
$measure && echo "figure outage_back_ms $elapsed_ms"
echo "PASS: after a $outage s outage of server and name, a button $elapsed_ms ms after both came back"
