#!/usr/bin/env bash
# The Windows replay tool (the kit's rc-replay.exe, under Wine) prints byte
# for byte what the native one prints for the same recording and options,
# once line ends are made alike (the Windows C runtime writes CR LF): its
# standard output, its standard error and its exit status, for each case
# of the table below.
#
#   replay_matches_native.sh RUN-IN-WINE PREFIX WINDOWS-REPLAY NATIVE-REPLAY
#                            REPLAY-DIR KIT-TEST-DIR WORK-DIR
set -euo pipefail

run_in_wine="$1" prefix="$2" windows_tool="$3" native_tool="$4"
replay_dir="$5" kit_dir="$6" work="$7"
mkdir -p "$work"

# One case a line: the tool's arguments, with @R for the replay tool's own
# folder and @K for this test's. The recordings (the sample holds a line
# the tool skips), the hold keys from an INI file and the command line,
# the gaps, the delays and a list option, the event server's log as input,
# a bad value and an unknown option.
cases=(
  "@R/sample-session.txt"
  "--set NewPressFromCount=1 --set Remotes=TV @R/sample-session.txt"
  "--delay1 800 --delay2 150 --set NoRepeat=KEY_POWER --gaps @R/sample-session.txt"
  "--ini @R/hold-session.ini --set LongPress.KEY_OK=800 @R/hold-session.txt"
  "--set Release=KEY_VOLUMEUP --set ReleaseGap=250 @R/hold-session.txt"
  "--remote Kitchen --gaps @K/server-log.txt"
  "--set NewPressFromCount=1 @K/server-log.txt"
  "--delay1 nonsense @R/sample-session.txt"
  "--frobnicate @R/sample-session.txt"
)

failed=0
for i in "${!cases[@]}"; do
  line="${cases[$i]//@R/$replay_dir}"
  line="${line//@K/$kit_dir}"
  read -r -a args <<<"$line"
  native_status=0 windows_status=0
  "$native_tool" "${args[@]}" >"$work/native-$i.out" 2>"$work/native-$i.err" ||
    native_status=$?
  "$run_in_wine" "$prefix" "$windows_tool" "${args[@]}" \
    >"$work/windows-$i.raw" 2>"$work/windows-$i.rawerr" || windows_status=$?
  tr -d '\r' <"$work/windows-$i.raw" >"$work/windows-$i.out"
  tr -d '\r' <"$work/windows-$i.rawerr" >"$work/windows-$i.err"
  for stream in out err; do
    if ! cmp -s "$work/native-$i.$stream" "$work/windows-$i.$stream"; then
      echo "case $i (${cases[$i]}): std$stream differs (native, then Windows):"
      diff "$work/native-$i.$stream" "$work/windows-$i.$stream" | head -20
      failed=1
    fi
  done
  if [ "$native_status" -ne "$windows_status" ]; then
    echo "case $i (${cases[$i]}): exit status $native_status natively," \
      "$windows_status on Windows"
    failed=1
  fi
  # An empty output on both sides would compare equal and prove nothing.
  if [ "$native_status" -eq 0 ] && [ ! -s "$work/native-$i.out" ]; then
    echo "case $i (${cases[$i]}): the native tool printed nothing"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "${#cases[@]} cases: the Windows replay tool prints what the native one prints"
exit "$failed"
