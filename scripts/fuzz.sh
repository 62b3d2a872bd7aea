#!/usr/bin/env bash
# Builds the fuzz targets in the test configuration (clang 19, libFuzzer's
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer, in build/test, as
# ./test.sh builds it) and runs every fuzz target, or those named, for the
# given time each.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Targets are named as fuzz/<name>.cpp is. Each target's corpus grows in
# <build>/corpus/<name>; an input that crashes or hangs a target is kept in
# <build>/findings/<name>/, and the script then fails. FUZZ_JOBS (default
# the machine's cores) is the build's parallelism, FUZZ_PARALLEL (default 1)
# how many targets run at once, FUZZ_BUILD (default build/test) the build
# folder; FUZZ_SKIP_BUILD=1 takes the targets as they are built (./test.sh
# has just built them).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi

export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerbonix/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-15G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
build="${FUZZ_BUILD:-build/test}"
if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-19' "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERBONIX_FUZZ=ON >/dev/null
  cmake --build "$build" --target fuzz_targets -j "${FUZZ_JOBS:-$(nproc)}"
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# Seeds: the binary ones made as the tests make their fixtures, the checked-in
# ones in fuzz/seeds/<name>/, and the JSON and XML texts the tests script
# their fakes with.
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/kerbonix-fuzz-seeds" "$seeds"
for dir in fuzz/seeds/*/; do
  name=$(basename "$dir")
  mkdir -p "$seeds/$name"
  cp "$dir"* "$seeds/$name/"
done
# <target> <selector bytes, or - for none> <filter> <test folders...>: every
# raw string literal in the folders' files that matches the filter becomes a
# seed, once behind each selector byte (targets with several readers pick one
# by their first byte); xN puts it behind N two-byte selectors picked at
# random (the records target picks among its records by two bytes).
text_seeds() {
  local target="$1" selectors="$2" filter="$3"
  shift 3
  mkdir -p "$seeds/$target"
  find "$@" -name '*.cpp' -print0 | xargs -0 perl -0777 -e '
    my ($out, $selectors, $filter) = (shift, shift, shift);
    my $n = 0;
    srand(1);
    for my $file (@ARGV) {
      open(my $fh, "<", $file) or next;
      local $/;
      my $text = <$fh>;
      while ($text =~ /R"\((.*?)\)"/sg) {
        my $literal = $1;
        next unless $literal =~ /$filter/;
        my @prefixes = $selectors eq "-" ? ("")
          : $selectors =~ /^x(\d+)$/ ? map { pack("n", int(rand(65536))) } (1 .. $1)
          : map { chr($_) } (0 .. $selectors - 1);
        for my $prefix (@prefixes) {
          open(my $o, ">", sprintf("%s/test%05d", $out, $n++)) or die;
          binmode $o;
          print $o $prefix . $literal;
          close $o;
        }
      }
    }' "$seeds/$target" "$selectors" "$filter"
}
text_seeds invoke_args - '^\s*\{' tests/dispatch tests/faces tests/records
text_seeds command_dispatch 64 '^\s*\{' tests/dispatch
text_seeds records_text x16 '^\s*[\{\[]' tests/records
text_seeds diagnostic_batch 3 '^\s*[\{\[]' tests/diagnostic_log
text_seeds template_import - '^\s*\{' tests/templates
text_seeds default_settings - '^\s*\{' tests/startup_settings
text_seeds kerboai_answers 5 '^\s*\{' tests/kerboai tests/support/fake_kerboai.cpp
text_seeds marketplace_answers 2 '^\s*\{' tests/marketplace tests/listings_sync tests/support/fake_registry.cpp
text_seeds trading_xml 14 '<\?xml|Response' tests/ebay tests/support/fake_ebay.cpp
text_seeds ebay_rest 13 '^\s*[\{\[]' tests/ebay/api tests/ebay/categories tests/support/fake_ebay_categories.cpp
text_seeds discogs_answers 3 '^\s*\{' tests/sources tests/support/fake_discogs.cpp tests/support/fake_discogs_database.cpp
text_seeds bestbuy_answers 3 '^\s*\{' tests/sources tests/support/fake_bestbuy.cpp
text_seeds wikidata_answers 3 '^\s*\{' tests/sources tests/support/fake_wikidata.cpp
text_seeds wikipedia_answers 6 '^\s*\{' tests/sources tests/support/fake_wikipedia.cpp
text_seeds html_sanitizer - '<[a-z]' tests/common tests/sources
text_seeds update_answer - '^\s*\{' tests/updates tests/support/fake_updater.cpp

# What one input may be, where the reader has a bound of its own: the bridge
# reads at most 64 KiB of headers, the Discogs listener one read of 8 KiB.
max_len() {
  case "$1" in
    bridge_request) echo 70000 ;;
    discogs_loopback) echo 8192 ;;
    zip_archive | image_decode | image_header | deflate64 | data_url | update_archive) echo 262144 ;;
    *) echo 65536 ;;
  esac
}

if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
  export ASAN_SYMBOLIZER_PATH
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One target's run; its result line goes to <findings>/<name>.result.
run_target() {
  local target="$1"
  local program="$build/fuzz/fuzz_$target" corpus="$build/corpus/$target" findings="$build/findings/$target"
  local log="$build/findings/$target.log" status=0 runs
  # libFuzzer ends a timed run without the exit handlers that would remove a
  # target's scratch folder, so each run gets a temp folder of its own here.
  local tmp="$build/tmp/$target"
  rm -rf "$tmp"
  mkdir -p "$corpus" "$findings" "$seeds/$target" "$tmp"
  TMPDIR="$tmp" "$program" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$target" >"$log" 2>&1 ||
    status=$?
  rm -rf "$tmp"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "$target: FINDING after ${runs:-?} runs (exit $status), see $log and $findings/" >"$build/findings/$target.result"
  else
    echo "$target: ${runs:-?} runs in ${seconds} s, no finding" >"$build/findings/$target.result"
  fi
}

# FUZZ_PARALLEL targets run at once (default 1).
parallel="${FUZZ_PARALLEL:-1}"
mkdir -p "$build/findings"
running=0
for target in "${targets[@]}"; do
  rm -f "$build/findings/$target.result"
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=0
for target in "${targets[@]}"; do
  cat "$build/findings/$target.result"
  if grep -q FINDING "$build/findings/$target.result"; then failed=1; fi
done
if [ "$failed" -ne 0 ]; then
  echo "A fuzz target found a fault: see the lines above." >&2
  exit 1
fi
