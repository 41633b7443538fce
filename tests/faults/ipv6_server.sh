#!/usr/bin/env bash
# A server that listens on IPv6 loopback only, made real: in network and
# mount namespaces of the test's own, a server of one button listens on ::1
# (and not on 127.0.0.1), and a private /etc/hosts maps localhost to both
# ::1 and 127.0.0.1. The module must get the button with each Host of the
# table below: the name in the system's order (::1 first), the name with
# IPv4 put first by a private /etc/gai.conf (its refused 127.0.0.1 attempt
# must be traced, then ::1 tried at once), the bare literal and the literal
# in brackets. Each trace must say it connected to [::1]. Where the
# namespace has no IPv6 (disabled, or no ::1 on its loopback) the test is
# skipped.
#
#   ipv6_server.sh [--measure]
#     --measure  prints "figure ipv6_server_<case>_button_ms N" per case
#
# Map: into the namespaces; is there IPv6; the hosts file and the orders;
# each case (the order, a server on ::1, the demo host, its checks).
set -euo pipefail
source "$(dirname "$0")/fault_lib.sh"
fault_enter 100 -n -m -- "$0" "$@"
fault_inside
# After the checks of fault_enter: it needs the native build.
source "$(dirname "$0")/address_lib.sh"
fault_options - "$@"

readonly DISABLE_IPV6=/proc/sys/net/ipv6/conf/all/disable_ipv6
[ "$(cat "$DISABLE_IPV6" 2>/dev/null || echo 1)" = 0 ] ||
  fault_skip "IPv6 is disabled here ($DISABLE_IPV6 is not 0)"
ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/' ||
  fault_skip "the namespace's loopback has no ::1"

# The case's name, its Host value and the order of the system's resolver
# (glibc's RFC 6724 sorting, which /etc/gai.conf tunes).
readonly CASES=(
  "localhost localhost system"
  "localhost_ipv4_first localhost ipv4-first"
  "literal ::1 system"
  "bracketed [::1] system"
)
# The default precedence table with IPv4 above every IPv6 address (a
# precedence line replaces the whole default table).
readonly IPV4_FIRST="precedence ::1/128 50
precedence ::/0 40
precedence 2002::/16 30
precedence ::/96 20
precedence ::ffff:0:0/96 100"
# Long enough for a Wine start and a refused IPv4 attempt; the button ends
# each run at once.
readonly CASE_SECONDS=10
readonly ENDPOINT="[::1]:$FAULT_PORT"

fault_replace_file /etc/hosts "$(grep -v -w localhost /etc/hosts || true)
::1 localhost
127.0.0.1 localhost"
# Rewritten in place for each case: the bind mount keeps its inode. A
# system without the file (glibc's defaults) has nothing to mount over.
have_gai=false
if [ -f /etc/gai.conf ]; then
  fault_replace_file /etc/gai.conf ""
  have_gai=true
fi

figures=()
for row in "${CASES[@]}"; do
  read -r case host order <<<"$row"
  if ! $have_gai; then
    [ "$order" = system ] || { fault_say "$case: left out, no /etc/gai.conf here"; continue; }
  elif [ "$order" = ipv4-first ]; then
    printf '%s\n' "$IPV4_FIRST" >/etc/gai.conf
  else
    : >/etc/gai.conf
  fi
  address_server "$case" ::1 KEY_V6 "$CASE_SECONDS"
  address_case "$case" "$host" "$CASE_SECONDS" KEY_V6
  address_server_end
  ms="$(address_button_ms "$case" KEY_V6)"
  if [ -z "$ms" ]; then
    fault_show_logs
    fault_fail "$case: no button with Host=$host from a server on ::1 only"
  fi
  address_trace_has "$case" "connected to \[::1\]:$FAULT_PORT\$" "it connected to $ENDPOINT"
  # With IPv4 first, its refused attempt comes first and ::1 at once after.
  if [ "$order" = ipv4-first ]; then
    address_trace_has "$case" \
      "connect to 127.0.0.1:$FAULT_PORT failed \(error [0-9]+\); trying the next address" \
      "127.0.0.1 was tried first and refused: the system's order did not reach the module"
  fi
  fault_say "$case: Host=$host, a button after $ms ms"
  grep -h -E 'started|connect(ed)? to' "$FAULT_WORK/$case.trace.log"
  figures+=("figure ipv6_server_${case}_button_ms $ms")
done

# The system's own order for the name, as the module met it.
if grep -q "connect to 127.0.0.1:$FAULT_PORT" "$FAULT_WORK/localhost.trace.log"; then
  fault_say "localhost in the system's order: 127.0.0.1 was tried before ::1"
else
  fault_say "localhost in the system's order: ::1 was tried first"
fi
$measure && printf '%s\n' "${figures[@]}"
echo "PASS: a server on ::1 only gave a button with Host=localhost (::1 first and" \
  "IPv4 first), ::1 and [::1]"
