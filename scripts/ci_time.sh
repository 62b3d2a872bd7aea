#!/usr/bin/env bash
# Times a CI run as CI meets it: a fresh clone of this checkout's HEAD into a
# temporary folder, an empty compiler cache, `.ci/run` pinned to two cores,
# and the time of each of its phases printed at the end.
#   scripts/ci_time.sh [cores, default 0,1] [--warm]
# --warm keeps the compiler cache of the first run and times a second run in
# a fresh clone at the same path (the warm-cache time: a precompiled header
# holds the paths it was made from, so a clone elsewhere would miss).
set -euo pipefail
cd "$(dirname "$0")/.."
cores="0,1"
warm=0
for arg in "$@"; do
  case "$arg" in
    --warm) warm=1 ;;
    *) cores="$arg" ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kerbonix-ci-time.XXXXXX")
chmod 700 "$work"
echo "Timing CI in $work on cores $cores."

# One run of .ci/run in a fresh clone; its output, with a time stamp on each
# line, goes to <clone>.log.
one_run() {
  local clone="$1"
  git clone -q --no-hardlinks "$PWD" "$clone"
  (
    cd "$clone"
    export CCACHE_DIR="$work/ccache"
    export XDG_CACHE_HOME="$work/cache"
    start=$(date +%s)
    taskset -c "$cores" bash .ci/run 2>&1 | while IFS= read -r line; do
      printf '%s %s\n' "$(($(date +%s) - start))" "$line"
    done
    exit "${PIPESTATUS[0]}"
  ) >"$clone.log" 2>&1
}

# The phases, from the markers test.sh prints.
report() {
  local log="$1" status="$2"
  awk -v status="$status" '
    /KERBONIX-PHASE / { t = $1; name = $3; if (last != "") print_phase(last, t - since); last = name; since = t }
    { end = $1 }
    function print_phase(name, seconds) { printf "  %-10s %5d s (%4.1f min)\n", name, seconds, seconds / 60 }
    END {
      if (last != "") print_phase(last, end - since)
      printf "  %-10s %5d s (%4.1f min), exit %d\n", "total", end, end / 60, status
    }' "$log"
}

status=0
one_run "$work/cold" || status=$?
echo "Cold compiler cache (log: $work/cold.log):"
report "$work/cold.log" "$status"
if [ "$warm" -eq 1 ]; then
  status=0
  mv "$work/cold.log" "$work/cold-first.log"
  rm -rf "$work/cold"
  one_run "$work/cold" || status=$?
  mv "$work/cold.log" "$work/warm.log"
  mv "$work/cold-first.log" "$work/cold.log"
  echo "Warm compiler cache (log: $work/warm.log):"
  report "$work/warm.log" "$status"
fi
exit "$status"
