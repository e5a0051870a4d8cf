#!/usr/bin/env bash
# Sets up everything a build needs on a fresh Debian 12 machine and builds the project.
# Cheap to rerun: each step is skipped when its result is already there.
#   scripts/setup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${1:-build}

APT_PACKAGES=(
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-qpa-plugins
  libcurl4-openssl-dev libgumbo-dev nlohmann-json3-dev libspdlog-dev libhowardhinnant-date-dev
  libfreexl-dev libminizip-dev libpugixml-dev libcpp-httplib-dev libssl-dev tzdata
  libgtest-dev libgmock-dev googletest libbenchmark-dev cmake ninja-build pkg-config g++
  clang libclang-rt-14-dev
  xvfb xauth imagemagick x11-apps libx11-dev fonts-wqy-microhei nodejs npm
  dbus-daemon dbus-session-bus-common
)

step() { printf '\n== %s\n' "$*"; }

install_debian_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # node and npm may come from outside Debian (a preinstalled Node.js); only ask apt for them when absent.
  local wanted=()
  for p in "${missing[@]}"; do
    case "$p" in
      nodejs) command -v node >/dev/null || wanted+=("$p") ;;
      npm) command -v npm >/dev/null || wanted+=("$p") ;;
      *) wanted+=("$p") ;;
    esac
  done
  if [ ${#wanted[@]} -eq 0 ]; then echo "Debian packages present"; return; fi
  step "Installing Debian packages: ${wanted[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}"
}

# DuckDB has no Debian package: the prebuilt library and the C API header of one version come from npm.
DUCKDB_VERSION=1.4.4
DUCKDB_BINDINGS=@duckdb/node-bindings-linux-x64@1.4.4-r.4
fetch_duckdb() {
  local dir="$ROOT/third_party/duckdb"
  if [ -f "$dir/lib/libduckdb.so" ] && [ -f "$dir/include/duckdb.h" ] \
     && [ "$(cat "$dir/VERSION" 2>/dev/null)" = "$DUCKDB_VERSION" ]; then
    echo "DuckDB $DUCKDB_VERSION present"; return
  fi
  step "Fetching DuckDB $DUCKDB_VERSION from npm"
  local tmp; tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$DUCKDB_BINDINGS" "duckdb@$DUCKDB_VERSION" >/dev/null)
  mkdir -p "$tmp/bindings" "$tmp/source" "$dir/lib" "$dir/include"
  tar -xzf "$tmp"/duckdb-node-bindings-linux-x64-*.tgz -C "$tmp/bindings"
  tar -xzf "$tmp"/duckdb-"$DUCKDB_VERSION".tgz -C "$tmp/source" package/src/duckdb/src/include/duckdb.h
  cp "$tmp/bindings/package/libduckdb.so" "$dir/lib/"
  cp "$tmp/source/package/src/duckdb/src/include/duckdb.h" "$dir/include/"
  echo "$DUCKDB_VERSION" > "$dir/VERSION"
  rm -rf "$tmp"
}

build_frontend() {
  [ -f frontend/package.json ] || return 0
  if [ ! -d frontend/node_modules ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then
    step "Installing front-end packages"
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  fi
  local newest
  newest=$(find frontend/src frontend/index.html frontend/vite.config.* frontend/package.json \
    -newer frontend/dist/index.html 2>/dev/null | head -n 1 || true)
  if [ ! -f frontend/dist/index.html ] || [ -n "$newest" ]; then
    step "Building the front end"
    (cd frontend && npm run --silent build)
  else
    echo "Front end up to date"
  fi
}

build_native() {
  step "Building into $BUILD_DIR"
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

install_debian_packages
fetch_duckdb
build_frontend
build_native
