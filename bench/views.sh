#!/usr/bin/env bash
# Every view of the packaged program, click to drawn, on a database at realistic volume, with
# the bridge's share against the dispatcher in process and the frames of long series while
# zoomed; prints medians and ratios (see bench/views.mjs).
#   bench/views.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
scripts/setup.sh "$BUILD_DIR" >/dev/null
exec node bench/views.mjs --build "$BUILD_DIR" --runs "${2:-7}"
