# Shared by the fault tests (sourced, not run). Each test makes a fault real
# inside namespaces of its own, so nothing it does reaches the machine's
# network, name service or other Wine programs.
#
# Map: paths and exit codes; fault_enter (the checks that decide whether the
# test can run, then the move into fresh namespaces under a time limit);
# fault_inside (loopback, a work dir, clean-up on exit, a Wine prefix and
# wineserver of the test's own); servers and hosts started in the
# background with their output time-stamped; waiting for a line; times.

readonly FAULT_SKIP=77
readonly FAULT_FAIL=1
FAULT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
readonly FAULT_ROOT
readonly FAULT_NATIVE="${QC_NATIVE_DIR:-$FAULT_ROOT/build/native}"
readonly FAULT_CROSS="${QC_CROSS_DIR:-$FAULT_ROOT/build/cross}"
readonly FAULT_SERVER="$FAULT_NATIVE/tools/event_server/rc-event-server"
readonly FAULT_SILENT_DNS="$FAULT_NATIVE/tests/faults/silent-dns"
readonly FAULT_DEMO_HOST="$FAULT_CROSS/tools/demo_host/demo_host.exe"
readonly FAULT_LOOKUP_HOST="$FAULT_CROSS/tests/faults/lookup_stop_host.exe"
readonly FAULT_WAKE_HOST="$FAULT_CROSS/tests/faults/wake_host.exe"
readonly FAULT_MODULE="$FAULT_ROOT/dist/QuorvelClient.RcModule"
# The initialised prefix of the Wine tests; each fault test runs on a copy.
readonly FAULT_SOURCE_PREFIX="$FAULT_CROSS/wineprefix"
# The namespace is private, so the default port is free in it.
readonly FAULT_PORT=8765
# A name that no hosts file or name server outside the test knows.
readonly FAULT_NAME=eventserver.quorvel.test

fault_skip() { echo "SKIP: $*"; exit "$FAULT_SKIP"; }
fault_fail() { echo "FAIL: $*" >&2; exit "$FAULT_FAIL"; }
fault_say() { echo "[$(date +%T.%3N)] $*"; }

# fault_module_value NAME: a timing or bound of the module's connection as
# src/connection/connection_limits.h defines it, so that the bounds and
# trace words a test expects follow the module's own value. Fails when the
# header holds no such line; assign it plainly (not with readonly) so that
# the failure ends the test.
fault_module_value() {
  local header="$FAULT_ROOT/src/connection/connection_limits.h" value
  value="$(sed -n "s/^static const uint32_t $1 = \([0-9][0-9]*\);\$/\1/p" "$header")"
  [ -n "$value" ] || fault_fail "no $1 in $header"
  echo "$value"
}

# fault_enter SECONDS UNSHARE-FLAGS -- "$0" "$@": outside the namespaces,
# checks what the test needs and runs the script again inside fresh ones,
# ended by force after SECONDS. Inside (QC_FAULT_INSIDE set) it returns.
fault_enter() {
  [ -n "${QC_FAULT_INSIDE:-}" ] && return 0
  local seconds="$1" flags=() tool
  shift
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  [ "$(id -u)" -eq 0 ] || fault_skip "needs root for its namespaces (run as root)"
  for tool in unshare ip ss nft mount timeout wine; do
    command -v "$tool" >/dev/null ||
      fault_skip "'$tool' is missing (scripts/install-deps cross installs it)"
  done
  unshare "${flags[@]}" true 2>/dev/null ||
    fault_skip "this machine refuses new namespaces (unshare ${flags[*]})"
  for built in "$FAULT_SERVER" "$FAULT_SILENT_DNS"; do
    [ -x "$built" ] || fault_fail "$built is missing: run 'make native' first"
  done
  for built in "$FAULT_DEMO_HOST" "$FAULT_MODULE"; do
    [ -f "$built" ] || fault_fail "$built is missing: run 'make cross' first"
  done
  [ -f "$FAULT_SOURCE_PREFIX/.qc-ready" ] ||
    fault_fail "no initialised prefix at $FAULT_SOURCE_PREFIX (scripts/run-in-wine --start makes it)"
  QC_FAULT_INSIDE=1 exec timeout --kill-after=5 "$seconds" \
    unshare "${flags[@]}" -- "$@"
}

# Everything a test starts in the background; ended on exit.
FAULT_PIDS=()
FAULT_WORK=""

fault_cleanup() {
  local pid
  # Waiting for each keeps the shell's "Killed" notices out of the output.
  for pid in "${FAULT_PIDS[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The wineserver and the services it started belong to the copied prefix.
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  [ -n "$FAULT_WORK" ] && rm -rf "$FAULT_WORK"
}

# Inside the namespaces: loopback up, a work dir, clean-up on every exit,
# and a Wine prefix of the test's own (its wineserver starts with the first
# Wine program and so lives in these namespaces, where Wine's sockets are).
fault_inside() {
  ip link set lo up
  FAULT_WORK="$(mktemp -d /tmp/qc-fault.XXXXXX)"
  trap fault_cleanup EXIT
  cp -a "$FAULT_SOURCE_PREFIX" "$FAULT_WORK/prefix"
  # The display of the shared prefix is not this test's.
  rm -f "$FAULT_WORK/prefix/.display" "$FAULT_WORK/prefix/.xvfb-pid"
  export WINEPREFIX="$FAULT_WORK/prefix" WINEDEBUG=-all WINEARCH=win32
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
}

# The path as a Windows program under Wine sees it.
fault_winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Microseconds of the wall clock, without a process per call.
fault_now_us() { local t="$EPOCHREALTIME"; echo $((10#${t/./})); }

# fault_stamped LOG COMMAND...: runs COMMAND in the background, each line
# of its output written to LOG after the microsecond it was read.
fault_stamped() {
  local log="$1"
  shift
  : >"$log"
  (
    "$@" 2>&1 | while IFS= read -r line; do
      printf '%s %s\n' "$(fault_now_us)" "$line"
    done >>"$log"
  ) &
  FAULT_PIDS+=("$!")
}

# fault_wait_line LOG REGEX SECONDS: waits for a line of LOG matching REGEX
# and prints its time stamp; fails after SECONDS.
fault_wait_line() {
  local log="$1" pattern="$2" limit=$(($(fault_now_us) + $3 * 1000000)) hit
  while [ "$(fault_now_us)" -lt "$limit" ]; do
    hit="$(grep -m1 -E "^[0-9]+ .*$pattern" "$log" 2>/dev/null || true)"
    if [ -n "$hit" ]; then echo "${hit%% *}"; return 0; fi
    sleep 0.05
  done
  return 1
}

# fault_server NAME SCRIPT-TEXT: an event server on FAULT_PORT playing the
# script; returns once it listens, with its pid in FAULT_SERVER_PID.
fault_server() {
  local name="$1"
  printf '%s\n' "$2" >"$FAULT_WORK/$name.txt"
  "$FAULT_SERVER" --port "$FAULT_PORT" --script "$FAULT_WORK/$name.txt" \
    >"$FAULT_WORK/$name.log" 2>&1 &
  FAULT_SERVER_PID=$!
  fault_listening "$FAULT_SERVER_PID" "$FAULT_WORK/$name.log" "the event server '$name'"
}

# fault_listening PID LOG WHAT: keeps PID to be ended on exit and waits (5 s
# at most) for its "listening" line in LOG; fails with its output if none.
fault_listening() {
  FAULT_PIDS+=("$1")
  local tries
  for tries in $(seq 100); do
    grep -q listening "$2" && return 0
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  cat "$2" >&2
  fault_fail "$3 did not start"
}

# fault_settings HOST: the host's INI with a trace beside it; prints its path.
fault_settings() {
  cat >"$FAULT_WORK/host.ini" <<INI
[QuorvelClient]
Host=$1
Port=$FAULT_PORT
Trace=$(fault_winpath "$FAULT_WORK/trace.txt")
INI
  echo "$FAULT_WORK/host.ini"
}

# fault_demo_host SECONDS UNTIL-BUTTON: the demo host in the background on
# the INI of fault_settings, its output time-stamped in host.log.
fault_demo_host() {
  fault_stamped "$FAULT_WORK/host.log" timeout --kill-after=5 "$(($1 + 15))" \
    wine "$FAULT_DEMO_HOST" "$(fault_winpath "$FAULT_MODULE")" \
    --settings "$(fault_winpath "$FAULT_WORK/host.ini")" --seconds "$1" \
    --until "$2"
}

# Waits for the demo host's last line, written after RcStop returned.
fault_wait_host_end() {
  fault_wait_line "$FAULT_WORK/host.log" "RcStop took" "$1" >/dev/null
}

# fault_lookup_host LIMIT_S LOG ARGS...: runs the stop-cycle host against
# the module with ARGS (its files and the trace in FAULT_WORK) under a time
# limit, its output in LOG with Unix line ends; a failed run shows the logs
# and fails the test.
fault_lookup_host() {
  local limit="$1" log="$2" status=0
  shift 2
  timeout --kill-after=5 "$limit" wine "$FAULT_LOOKUP_HOST" \
    "$(fault_winpath "$FAULT_MODULE")" --dir "$(fault_winpath "$FAULT_WORK")" \
    "$@" >"$log" 2>&1 || status=$?
  # A Windows program's lines end in CR LF.
  sed -i 's/\r$//' "$log"
  if [ "$status" -ne 0 ]; then
    fault_show_logs
    fault_fail "lookup_stop_host failed (exit $status)"
  fi
}

# What a failing test shows: both sides' logs and the module's trace.
fault_show_logs() {
  local f
  for f in "$FAULT_WORK"/*.log "$FAULT_WORK/trace.txt"; do
    [ -f "$f" ] || continue
    echo "--- ${f##*/}"
    sed -e '$a\' "$f"  # a last line without its newline gets one
  done
}

# A private /etc/hosts: the system's without FAULT_NAME. The machine's own
# name stays, as Wine looks it up when a program starts.
fault_private_hosts() {
  fault_replace_file /etc/hosts "$(grep -v -F "$FAULT_NAME" /etc/hosts || true)"
}

# Bind-mounts a file of the test's own over a system file (mount namespace).
# A name server that answers nothing, for seconds $1, as the namespace's
# only one (private hosts, the resolver's longest: 30 s a try, 5 tries),
# and the check that a lookup of FAULT_NAME really hangs.
fault_silent_dns() {
  "$FAULT_SILENT_DNS" --port 53 --seconds "$1" >"$FAULT_WORK/dns.log" 2>&1 &
  fault_listening "$!" "$FAULT_WORK/dns.log" silent-dns
  fault_private_hosts
  fault_replace_file /etc/resolv.conf "nameserver 127.0.0.1
options timeout:30 attempts:5"
  if timeout 2 getent hosts "$FAULT_NAME" >/dev/null; then
    fault_fail "$FAULT_NAME resolved: the name server is not the silent one"
  elif [ $? -ne 124 ]; then
    fault_fail "the lookup of $FAULT_NAME failed at once instead of hanging"
  fi
}

fault_replace_file() {
  printf '%s\n' "$2" >"$FAULT_WORK/${1##*/}"
  mount --bind "$FAULT_WORK/${1##*/}" "$1"
}

# Reads the options the fault tests take: --measure (sets measure=true)
# and, for a test that repeats, --repeats N (sets repeats, whose default is
# the first argument; "-" for a test that does not repeat).
fault_options() {
  local default="$1"
  shift
  measure=false
  [ "$default" = - ] || repeats="$default"
  while [ $# -gt 0 ]; do
    case "$1" in
      --measure) measure=true ;;
      --repeats)
        { [ "$default" != - ] && [ $# -ge 2 ]; } || fault_fail "unknown option $1"
        repeats="$2"
        shift ;;
      *) fault_fail "unknown option $1" ;;
    esac
    shift
  done
}

# Drops every packet to ADDRESS in this namespace (the input hook sees the
# SYNs and any reset, so nothing ever answers), keeps the source port of
# each attempt's SYN, and checks that a connect there really hangs.
fault_drop_address() {
  local address="$1"
  nft -f - <<NFT
table inet qc_fault {
  set attempts { type inet_service; flags dynamic; }
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr $address tcp flags syn add @attempts { tcp sport }
    ip daddr $address drop
  }
}
NFT
  # The fault is real only if a connect there neither succeeds nor is refused.
  if timeout 2 bash -c "exec 3<>/dev/tcp/$address/$FAULT_PORT" 2>/dev/null; then
    fault_fail "a connect to $address:$FAULT_PORT succeeded: its packets are not dropped"
  elif [ $? -ne 124 ]; then
    fault_fail "a connect to $address:$FAULT_PORT failed at once instead of hanging"
  fi
}

# The attempts sent to the dropped address so far: their SYNs' source ports.
fault_attempts_sent() {
  nft list set inet qc_fault attempts | tr -d '\n' |
    sed -n 's/.*elements = {\([^}]*\)}.*/\1/p' | tr ',' '\n' | grep -c '[0-9]' || true
}
