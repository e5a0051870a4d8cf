#!/usr/bin/env bash
# Start-up of the packaged program with the real front end on a database at realistic volume,
# against the floor of a minimal Qt WebEngine program that loads an empty local page, started
# in alternation; prints the medians, their ratios and the idle memory (see bench/startup.mjs).
#   bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
scripts/setup.sh "$BUILD_DIR" >/dev/null
exec node bench/startup.mjs --build "$BUILD_DIR" --runs "${2:-7}"
