#!/usr/bin/env bash
# Start-up to the first bridge answer, and idle memory, of the packaged program.
#   bench/startup.sh [build-dir] [runs]
# Installs the build's `tavrix` with the end-to-end test page as its front end into a temporary
# folder (production mode), starts it RUNS times on a fresh data directory under Xvfb and
# measures the time from exec to the log record of the page's first bridge call (an echo sent
# while the page is still being parsed), then the memory of the idle program.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
set -- "$BUILD_DIR" "${2:-5}"
RUNS=${2:-5}
BIN="$BUILD_DIR/bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg="$work/tavrix"
mkdir -p "$pkg/icon"
cp "$BIN/tavrix" "$BIN/version.txt" "$pkg/"
cp "$BIN/icon/logo.png" "$pkg/icon/"
cp -r tests/e2e/page "$pkg/dist"
echo "window.scenario = {foreignPath: '/../../etc/hosts'};" > "$pkg/dist/scenario.js"
touch "$pkg/.packaged-build"

measure() {
  local home="$work/home-$1"
  mkdir -p "$home/data" "$home/run" "$home/cache"
  chmod 700 "$home/run"
  local log="$home/data/tavrix-desk/app.log"
  local start end pid
  start=$(date +%s%N)
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CACHE_HOME="$home/cache" \
    "$pkg/tavrix" >"$home/out.txt" 2>&1 &
  pid=$!
  until grep -q ' - Api - INFO - Echo: ' "$log" 2>/dev/null; do sleep 0.01; done
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 ))" >> "$work/times"
  if [ "$1" = 1 ]; then
    sleep 5
    local pids rss pss
    pids="$pid $(pgrep -P "$pid" | tr '\n' ' ')"
    rss=$(ps -o rss= -p "$pid")
    pss=0
    for p in $pids; do
      pss=$(( pss + $(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0) ))
    done
    allrss=$(ps -o rss= -p "$(echo $pids | tr ' ' ',')" | awk '{s+=$1} END {print s}')
    echo "idle memory: main process RSS $((rss / 1024)) MiB; with its $(echo $pids | wc -w) processes RSS $((allrss / 1024)) MiB, PSS $((pss / 1024)) MiB"
  fi
  kill -INT "$pid"
  wait "$pid" || true
}

run_all() {
  for i in $(seq 1 "$RUNS"); do measure "$i"; done
  sort -n "$work/times" | awk '{a[NR]=$1} END {printf "start-up to first bridge answer: median %d ms (min %d, max %d, %d runs)\n", a[int((NR+1)/2)], a[1], a[NR], NR}'
}

if [ -z "${DISPLAY:-}" ]; then
  trap - EXIT
  rm -rf "$work"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
run_all
