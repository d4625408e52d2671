#!/usr/bin/env bash
# bench_process in every view, for one or more builds, under a private Xvfb
# with the windows drawn through the X server (QT_QPA_PLATFORM=xcb). The builds
# take turns view by view, so that two builds compared in one run share the
# same machine load; the load average is printed before and after.
#
#   bench/process/run_views.sh [-s seconds] [-r rounds] [-v "normal double zoom3 fast"] build [build ...]
#
# One line per run: build, view, CPU % of one core, GUI-thread ms per handled
# frame, frames handled / delivered / at the camera's rate, frames the camera
# lost because no dequeue was waiting, peak resident MB.
set -euo pipefail
seconds=20 rounds=1 views="normal double zoom3 fast"
while getopts "s:r:v:" o; do
  case "$o" in
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    v) views=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-s seconds] [-r rounds] [-v views] build [build ...]" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2400x1400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %-7s %6s %8s %8s %9s %8s %5s %7s\n' build view "cpu%" "gui ms" handled delivered "at fps" lost "RSS MB"
for ((r = 0; r < rounds; r++)); do
  for view in $views; do
    for build in "$@"; do
      out="$work/out.json"
      ORVEX_BENCH_SECONDS=$seconds ORVEX_BENCH_VIEW=$view "$build/bench/process/bench_process" \
        --benchmark_out="$out" --benchmark_out_format=json >"$work/log" 2>"$work/err" || { cat "$work/err" >&2; continue; }
      python3 - "$out" "$build" "$view" <<'EOF'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
if "error_message" in b:
    print(sys.argv[2], sys.argv[3], "error:", b["error_message"]); sys.exit()
lost = "%5d" % b["camera_frames_lost"] if "camera_frames_lost" in b else "    -"
print("%-28s %-7s %6.1f %8.2f %8d %9d %8.0f %s %7.1f" % (sys.argv[2][-28:], sys.argv[3], b["cpu_percent_of_core"],
      b["gui_ms_per_frame"], b["frames_handled"], b["frames_delivered"], b["frames_at_camera_fps"], lost,
      b["peak_rss_mb"]))
EOF
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
