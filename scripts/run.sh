#!/usr/bin/env bash
# Sets up everything, installs a packaged build into package/tavrix (production mode:
# the program beside version.txt, dist/, icon/ and the packaged-build marker) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PREFIX=${PREFIX:-$PWD/package/tavrix}

scripts/setup.sh "$BUILD_DIR"
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
echo "Installed into $PREFIX"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (nothing will be visible)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$PREFIX/tavrix"
fi
exec "$PREFIX/tavrix"
