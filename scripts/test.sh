#!/usr/bin/env bash
# Sets up everything (scripts/setup.sh) and runs every test: the native tests under CTest
# (the desktop end-to-end tests among them, under Xvfb) and the front end's own tests.
# Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# Exported: the front end's tests check the page's operation list against the program built there.
export BUILD_DIR=${BUILD_DIR:-build}

scripts/setup.sh "$BUILD_DIR"

status=0
printf '\n== Native tests\n'
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -j "$(nproc)" || status=1

if [ -f frontend/package.json ] && grep -q '"test"' frontend/package.json; then
  printf '\n== Front-end tests\n'
  (cd frontend && npm test --silent) || status=1
fi

if [ $status -ne 0 ]; then echo "Some tests failed."; fi
exit $status
