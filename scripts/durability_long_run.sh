#!/usr/bin/env bash
# Runs the crash-safety and stress tests at length in the sanitizer build:
#   scripts/durability_long_run.sh [kills] [stress rounds] [seed]
# kills: programs killed at random points (default 200); stress rounds: rounds
# of eight writers and eight starts (default 50); seed: replays a crash run
# (a run prints its seed). Output goes to build/test/durability-long-run.log.
# Set KERBONIX_CPUS (a taskset list, e.g. "2-5") to keep the run on some cores.
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-200}"
rounds="${2:-50}"
seed="${3:-}"
for n in "$kills" "$rounds"; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
    echo "The number of kills and of stress rounds must be whole numbers above 0 (got \"$n\")." >&2
    exit 2
  fi
done

export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerbonix/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
run=()
if [[ -n "${KERBONIX_CPUS:-}" ]]; then run=(taskset -c "$KERBONIX_CPUS"); fi
jobs="${KERBONIX_JOBS:-$(nproc)}"

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERBONIX_SANITIZE=ON >/dev/null
"${run[@]}" cmake --build build/test -j "$jobs" --target kerbonix test_durability

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export KERBONIX_DURABILITY_TRIALS="$kills"
export KERBONIX_STRESS_ROUNDS="$rounds"
if [[ -n "$seed" ]]; then export KERBONIX_DURABILITY_SEED="$seed"; fi
cd build/test
log=durability-long-run.log
started=$(date +%s)
status=0
# No time limit of CTest's: a long run takes as long as it takes.
"${run[@]}" ctest --output-on-failure --timeout 0 -R '^durability/' -V >"$log" 2>&1 || status=$?
echo "durability long run: $kills kills, $rounds stress rounds, $(( $(date +%s) - started )) s, exit $status"
grep -E 'crash safety: seed|^.*[0-9]+ x |stress: [0-9]+ writes refused|refused:|Failure|FAILED|Passed' "$log" \
  | sed -E 's/^[0-9]+: //' || true
echo "full output: build/test/$log"
exit "$status"
