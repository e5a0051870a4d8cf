#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs one of them, in one process.
#   scripts/fuzz.sh [seconds] [target] [libFuzzer flags…]   defaults: 300 seconds, announcement_fuzz
# Targets: announcement_fuzz (the central bank's pages), source_reply_fuzz (the public sources'
# JSON replies), lixinger_reply_fuzz (the Lixinger API's replies), spreadsheet_fuzz (.xls/.xlsx).
# Seeds come from the test fixtures; findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-300}
TARGET=${2:-announcement_fuzz}
shift $(( $# < 2 ? $# : 2 ))
BUILD_DIR=build-fuzz

if [ ! -f third_party/duckdb/lib/libduckdb.so ]; then scripts/setup.sh; fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIX_BUILD_FUZZ=ON -DTAVRIX_BUILD_DESKTOP=OFF -DTAVRIX_BUILD_TESTS=OFF \
  -DTAVRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target "$TARGET" -j2

corpus="$BUILD_DIR/corpus/$TARGET"
mkdir -p "$corpus" "$BUILD_DIR/findings"
max_len=16384
timeout=10
case "$TARGET" in
  announcement_fuzz) cp -n tests/fixtures/pbc/*.html "$corpus"/ ;;
  source_reply_fuzz) cp -n tests/fixtures/{eastmoney,csindex,cnindex}/*.json "$corpus"/ ;;
  lixinger_reply_fuzz) cp -n tests/fixtures/lixinger/*.json "$corpus"/ ;;
  spreadsheet_fuzz)
    max_len=32768
    # An .xls input waits for tavrix-xls, which may use its whole 30 s before it is killed.
    timeout=45
    cp -n tests/fixtures/csindex/*.xls* tests/fixtures/cnindex/*.xls* "$corpus"/
    # The XML parts of a workbook, NUL-separated (the target packs them into an archive).
    printf '%s\0%s\0%s' \
      '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>代码</t></is></c></row><row r="2"><c r="A2" s="1"><v>45291</v></c><c r="B2"><v>300</v></c></row></sheetData></worksheet>' \
      '<sst><si><t>日期</t></si><si><r><t>权</t></r><r><t>重</t></r></si></sst>' \
      '<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>' \
      > "$corpus/parts-seed"
    ;;
esac
dict=()
[ -f "fuzz/${TARGET%_fuzz}.dict" ] && dict=(-dict="fuzz/${TARGET%_fuzz}.dict")
exec "$BUILD_DIR/bin/$TARGET" "$corpus" "${dict[@]}" -max_total_time="$SECONDS_TO_RUN" \
  -max_len="$max_len" -rss_limit_mb=2048 -timeout="$timeout" -artifact_prefix="$BUILD_DIR/findings/" -print_final_stats=1 "$@"
