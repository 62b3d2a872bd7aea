#!/usr/bin/env bash
# Sets up what is missing, builds the Release program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure_packages.sh
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKERBONIX_TESTS=OFF -DKERBONIX_BENCH=OFF >/dev/null
cmake --build build/release --target kerbonix
exec build/release/kerbonix "$@"
