#!/usr/bin/env bash
# The real program, end to end: scripts/demo starts build/orvex under Xvfb in a
# private mount namespace with the simulated lamp camera; the test waits until
# the graph area of a screenshot holds the spectrum's colours, then stops it.
# Exit 77 (skipped) where namespaces or the X tools are not available.
set -u
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
if [ "$(id -u)" -eq 0 ]; then unshare -m true 2>/dev/null || skip "mount namespaces are not allowed here"
else unshare -rm true 2>/dev/null || skip "user and mount namespaces are not allowed here (needed for a private /sys/class)"
fi
for t in Xvfb import convert setsid; do command -v $t >/dev/null || skip "$t is not installed"; done
[ -x "$build/orvex" ] || { echo "no $build/orvex"; exit 1; }

work=$(mktemp -d)
xvfb_pid="" demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill -TERM -- "-$demo_pid" 2>/dev/null
  sleep 0.5
  [ -n "$demo_pid" ] && kill -KILL -- "-$demo_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

ORVEX_DEMO_NO_BUILD=1 ORVEX_BUILD="$build" setsid "$root/scripts/demo" >"$work/demo.log" 2>&1 &
demo_pid=$!

# The window opens at the screen's top left; the band just above the graph's
# baseline is filled with wavelength colours once frames reach the spectrum,
# and is white and grey otherwise.
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$demo_pid" 2>/dev/null || { echo "orvex ended early"; cat "$work/demo.log"; exit 1; }
  import -display "$DISPLAY" -window root -crop 1000x14+90+325 "$work/graph.png" 2>/dev/null || continue
  sat=$(convert "$work/graph.png" -colorspace HSL -channel G -separate -format "%[fx:mean]" info: 2>/dev/null)
  if awk -v s="${sat:-0}" 'BEGIN { exit !(s > 0.3) }'; then
    echo "graph shows the spectrum (mean saturation $sat)"
    exit 0
  fi
done
echo "the graph stayed blank (mean saturation ${sat:-none})"
cat "$work/demo.log"
exit 1
