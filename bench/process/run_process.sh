#!/usr/bin/env bash
# The real program from outside: scripts/demo starts <build>/orvex under Xvfb
# with the simulated lamp camera (1280x720, 30 frames per second, main window
# live, strip preview on); after a settling time the script reads the
# process's CPU time and resident memory from /proc over a measuring window.
#
#   bench/process/run_process.sh [build folder, default build-bench] [seconds, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-bench}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
seconds=${2:-30}
work=$(mktemp -d)
xvfb_pid="" demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill -TERM -- "-$demo_pid" 2>/dev/null || true
  sleep 0.5
  [ -n "$demo_pid" ] && kill -KILL -- "-$demo_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
ORVEX_DEMO_NO_BUILD=1 ORVEX_BUILD="$build" setsid "$root/scripts/demo" >"$work/demo.log" 2>&1 &
demo_pid=$!

# The program is a descendant of the demo script (demo -> unshare -> orvex).
find_orvex() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = orvex ] || continue
    local q=${p#/proc/}
    while [ "$q" -gt 1 ]; do
      [ "$q" = "$demo_pid" ] && { echo "${p#/proc/}"; return; }
      q=$(awk '{print $4}' "/proc/$q/stat" 2>/dev/null || echo 1)
    done
  done
}
pid=""
for _ in $(seq 100); do pid=$(find_orvex); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "$pid" ] || { echo "orvex did not start"; cat "$work/demo.log"; exit 1; }
sleep 5  # connection, first frames, layouts
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
c0=$(cpu); t0=$(date +%s.%N)
sleep "$seconds"
c1=$(cpu); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
  printf "orvex over %.1f s: %.1f %% of one core, resident %.1f MB (peak %.1f MB)\n",
         t1 - t0, 100 * (c1 - c0) / hz / (t1 - t0), rss / 1024, hwm / 1024 }'
