#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs one of them.
#   scripts/fuzz.sh [seconds] [target]      defaults: 300 seconds, announcement_fuzz
# Seeds come from the test fixtures; findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-300}
TARGET=${2:-announcement_fuzz}
BUILD_DIR=build-fuzz

if [ ! -f third_party/duckdb/lib/libduckdb.so ]; then scripts/setup.sh; fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIX_BUILD_FUZZ=ON -DTAVRIX_BUILD_DESKTOP=OFF -DTAVRIX_BUILD_TESTS=OFF \
  -DTAVRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target "$TARGET" -j2

corpus="$BUILD_DIR/corpus/$TARGET"
mkdir -p "$corpus" "$BUILD_DIR/findings"
[ "$TARGET" = announcement_fuzz ] && cp -n tests/fixtures/pbc/*.html "$corpus"/
dict=()
[ -f "fuzz/${TARGET%_fuzz}.dict" ] && dict=(-dict="fuzz/${TARGET%_fuzz}.dict")
exec "$BUILD_DIR/bin/$TARGET" "$corpus" "${dict[@]}" -max_total_time="$SECONDS_TO_RUN" \
  -max_len=16384 -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$BUILD_DIR/findings/" -print_final_stats=1
