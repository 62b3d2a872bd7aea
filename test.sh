#!/usr/bin/env bash
# Sets up what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure_packages.sh test
# One compiler cache per user, outside the checkout, keyed on paths relative to
# it: a clean clone elsewhere on the machine builds warm from earlier builds.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerbonix/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
# Room for a sanitizer build and a release build side by side; at the default
# 5 GB the cache evicted half of one build while storing the other.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
# Precompiled headers are cacheable only with these relaxations.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERBONIX_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd build/test && ctest --output-on-failure -j "$jobs" "$@")
# The fuzz targets, in their own clang configuration, each for a few seconds:
# a finding fails the run (scripts/fuzz.sh runs them at length).
FUZZ_JOBS="$jobs" scripts/fuzz.sh "${KERBONIX_FUZZ_SECONDS:-5}"
