#!/usr/bin/env bash
# Sets up what is missing, builds once with clang 19 (AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzer's coverage), runs every test, then
# every fuzz target for a few seconds: one compile of each source serves both.
# Each phase starts with a "KERBONIX-PHASE <name>" line (scripts/ci_time.sh
# times them).
set -euo pipefail
cd "$(dirname "$0")"
phase() { echo "KERBONIX-PHASE $1"; }
phase packages
scripts/ensure_packages.sh test
# One compiler cache per user, outside the checkout, keyed on paths relative to
# it: a clean clone elsewhere on the machine builds warm from earlier builds.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerbonix/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
# Room for the test build and a release build side by side; at the default
# 5 GB the cache evicted half of one build while storing the other.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
# Precompiled headers are cacheable only with these relaxations.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
jobs=$(nproc)
phase configure
# A build folder configured by another compiler (GCC built the tests before)
# can't change compiler in place.
if [ -f build/test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-19' build/test/CMakeCache.txt; then
  rm -rf build/test
fi
CC=clang-19 CXX=clang++-19 cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERBONIX_FUZZ=ON >/dev/null
phase build
cmake --build build/test -j "$jobs"
phase tests
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cd build/test && ctest --output-on-failure -j "$jobs" "$@")
phase fuzz
# Every fuzz target for a few seconds, as many at once as there are cores: a
# finding fails the run (scripts/fuzz.sh runs them at length).
FUZZ_BUILD=build/test FUZZ_SKIP_BUILD=1 FUZZ_PARALLEL="$jobs" scripts/fuzz.sh "${KERBONIX_FUZZ_SECONDS:-5}"
phase done
