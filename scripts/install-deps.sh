#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
# Idempotent: does nothing when everything is present; runs apt-get update at most once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev zlib1g-dev libzip-dev
  nlohmann-json3-dev libmsgpack-cxx-dev libboost-dev libfmt-dev libcli11-dev
  libcpp-httplib-dev libfribidi-dev libluajit-5.1-dev lua-cjson-dev
  libcairo2-dev libfreetype-dev libharfbuzz-dev libpng-dev fonts-dejavu-core fonts-noto-core fonts-wqy-microhei
  nginx-light curl clang libclang-rt-14-dev
  openssl
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
      echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1
    fi
  fi

  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The ws package for the WebSocket end-to-end test against a peer we did not write.
NODE_PEERS="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e/node"
if command -v npm >/dev/null 2>&1 && [ ! -f "$NODE_PEERS/node_modules/ws/package.json" ]; then
  (cd "$NODE_PEERS" && npm ci --no-audit --no-fund --silent) || echo "install-deps: npm ci failed; the ws test will be skipped" >&2
fi
