#!/usr/bin/env bash
# Sets up what is missing, builds the Release program and starts it. Standard
# output is the program's alone (`./run.sh invoke ... | jq .`): what this
# script and its tools print (packages, configure, build) goes to standard
# error.
set -euo pipefail
cd "$(dirname "$0")"
exec 3>&1 1>&2
scripts/ensure_packages.sh run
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
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKERBONIX_TESTS=OFF -DKERBONIX_BENCH=OFF >/dev/null
# Where WebKitGTK is installed, `kerbonix` brings its window executable
# (kerbonix-desktop) along and hands a start with a display to it.
cmake --build build/release --target kerbonix
exec build/release/kerbonix "$@" 1>&3 3>&-
