#!/usr/bin/env bash
# Start-up and the listings list of the built program, each beside plain
# sqlite3 doing the same read; the peak memory of the list, the idle memory of
# `serve` and the round trip of a small command over the bridge.
#
#   bench/startup_and_list.sh [path/to/kerbonix]
#
# Without a program it builds Release into build/release, as run.sh does.
# LISTINGS (100000), RUNS (5) and CALLS (2000) change the sizes. Everything
# happens in a temporary folder that is removed at the end; DATA_DIR names a
# data folder to use instead and keep, filled on the first run only (for
# profiling one case again).
set -euo pipefail

LISTINGS=${LISTINGS:-100000}
RUNS=${RUNS:-5}
CALLS=${CALLS:-2000}
checkout=$(cd "$(dirname "$0")/.." && pwd)

for tool in sqlite3 /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/ensure_packages.sh test installs it)" >&2; exit 1; }
done

if [ $# -ge 1 ]; then
  kerbonix=$(realpath "$1")
else
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kerbonix/ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$checkout}"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  cmake -S "$checkout" -B "$checkout/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKERBONIX_TESTS=OFF \
    -DKERBONIX_BENCH=OFF >/dev/null
  cmake --build "$checkout/build/release" --target kerbonix -j4 >/dev/null
  kerbonix="$checkout/build/release/kerbonix"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kerbonix-bench-XXXXXX")
serve_pid=
cleanup() {
  if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The test data folder, and no display: `kerbonix` alone would open a window.
export XDG_DATA_HOME="${DATA_DIR:-$work/data}" KERBONIX_ENV=test
unset DISPLAY WAYLAND_DISPLAY

"$kerbonix" invoke list_ui_settings >/dev/null
db=$(find "$XDG_DATA_HOME" -name kerbonix.db -print -quit)
[ -n "$db" ] || { echo "start-up made no database under $XDG_DATA_HOME" >&2; exit 1; }

# ---- listings: realistic text in every column the list reads, photos on three in five
if [ "$(sqlite3 "$db" 'select count(*) from listings')" -eq 0 ]; then
  echo "Filling $LISTINGS listings ..." >&2
  sqlite3 "$db" >/dev/null <<SQL
BEGIN;
CREATE TEMP TABLE words AS SELECT
  '["Sony","Technics","Pioneer","Nikon","Canon","Fender","Yamaha","Roland","Bose","Marantz","Olympus","Leica"]' AS brands,
  '["Vintage","Boxed","Mint","Working","Rare","Tested","Restored","Original","Sealed","Refurbished"]' AS states,
  '["Walkman Cassette Player","Turntable SL-1200","Stereo Receiver","35mm Film Camera","Electric Guitar",
    "Synthesizer Keyboard","Bookshelf Speakers","Integrated Amplifier","Zoom Lens 70-200mm","Vinyl LP Record"]'
    AS things,
  '["Electronics","Cameras & Photo","Musical Instruments","Music","Consumer Electronics"]' AS categories;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $LISTINGS)
INSERT INTO listings (id, template_id, status, title, description, price, condition, category_id,
  item_specifics_json, created_at, updated_at, job_type, job_status, job_stage, job_progress, job_error,
  job_started_at, job_updated_at, ebay_promotion_general_ad_id, ai_raw_json, discogs_summary_json,
  ebay_results_json, ebay_category_suggestion_json)
SELECT
  printf('%08x-%04x-4%03x-a%03x-%012x', i * 2654435761 % 4294967296, i % 65536, i % 4096, (i * 7) % 4096, i),
  (SELECT id FROM templates ORDER BY id LIMIT 1),
  CASE i % 10 WHEN 0 THEN 'published' WHEN 1 THEN 'sold' WHEN 2 THEN 'ready' ELSE 'draft' END,
  json_extract(brands, '\$[' || (i % 12) || ']') || ' ' || json_extract(states, '\$[' || (i % 10) || ']') || ' '
    || json_extract(things, '\$[' || (i * 7 % 10) || ']') || ' ' || (1970 + i % 50) || ' #' || i,
  'This ' || lower(json_extract(things, '\$[' || (i * 7 % 10) || ']')) || ' comes from a smoke-free home. '
    || 'It has been cleaned, checked and works as it should; light wear on the case, see the photos. '
    || 'Ships in its original box with the manual and all cables. Lot ' || i || '. Ünïcödé “quotes” ok.',
  CASE WHEN i % 20 = 0 THEN 0 ELSE ((i * 7919) % 500000) / 100.0 END,
  'Used',
  CASE WHEN i % 3 <> 0 THEN CAST(1000 + i % 90000 AS TEXT) END,
  json_object('Brand', json_extract(brands, '\$[' || (i % 12) || ']'), 'Model', 'M-' || (i % 997),
              'Year', CAST(1970 + i % 50 AS TEXT), 'Colour', CASE i % 3 WHEN 0 THEN 'Black' ELSE 'Silver' END),
  strftime('%Y-%m-%dT%H:%M:%fZ', '2023-01-01', '+' || i || ' minutes'),
  strftime('%Y-%m-%dT%H:%M:%fZ', '2023-01-01', '+' || (i + i % 5000) || ' minutes'),
  CASE WHEN i % 25 = 0 THEN 'kerboai' END,
  CASE WHEN i % 25 = 0 THEN CASE WHEN i % 50 = 0 THEN 'failed' ELSE 'completed' END END,
  CASE WHEN i % 25 = 0 THEN 'Reading the photos' END,
  CASE WHEN i % 25 = 0 THEN 100 END,
  CASE WHEN i % 50 = 0 THEN 'The analysis took too long. Try again.' END,
  CASE WHEN i % 25 = 0 THEN strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' seconds') END,
  CASE WHEN i % 25 = 0 THEN strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || (i + 40) || ' seconds') END,
  CASE WHEN i % 15 = 0 THEN 'ad-' || i END,
  CASE WHEN i % 4 = 0 THEN '{"title":"analysed"}' END,
  CASE WHEN i % 9 = 0 THEN '{"artist":"Someone"}' END,
  CASE WHEN i % 6 = 0 THEN '[{"price":12.5}]' END,
  CASE WHEN i % 8 = 0 THEN '{"categoryId":"176985"}' END
FROM n, words;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $LISTINGS),
  k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 2)
INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at, image_width, image_height,
  rotation_degrees, crop_x, crop_y, crop_width, crop_height)
SELECT printf('%08x-%04x-4000-8000-%012x', i, j, i * 3 + j),
  printf('%08x-%04x-4%03x-a%03x-%012x', i * 2654435761 % 4294967296, i % 65536, i % 4096, (i * 7) % 4096, i),
  '/home/user/Pictures/Kerbonix/2024/IMG_' || printf('%06d', i) || '_' || j || '.jpg',
  printf('%016x%016x%016x%016x', i * 2654435761 % 4294967296, i + j, i * 40503 + j, j * 977 + i),
  j, strftime('%Y-%m-%dT%H:%M:%fZ', '2023-06-01', '+' || i || ' minutes'), 4032, 3024,
  CASE WHEN i % 7 = 0 THEN 90 ELSE 0 END,
  CASE WHEN i % 4 = 0 THEN 0.05 END, CASE WHEN i % 4 = 0 THEN 0.1 END,
  CASE WHEN i % 4 = 0 THEN 0.9 END, CASE WHEN i % 4 = 0 THEN 0.8 END
FROM n JOIN k ON j <= i % 3
WHERE i % 5 < 3;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
ANALYZE;
SQL
fi

# The list's own statement, with no status and no ids.
list_sql=$(python3 - "$checkout/src/listings/listing_reads.cpp" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'kListListingsSql = R"sql\((.*?)\)sql"', text, re.S)
if not m:
    sys.exit("the list statement was not found in " + sys.argv[1])
print(m.group(1).replace("?1", "NULL").replace("?2", "NULL"))
PY
)

# ---- measuring
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

# Medians of RUNS wall times, in milliseconds, of two commands (named arrays)
# run in turn, so that both meet the same load on a shared machine; each is
# run once before to warm the page cache, and its output is dropped.
paired_ms() {
  local -n first=$1 second=$2
  local a=() b=() i t0 t1
  "${first[@]}" >/dev/null
  "${second[@]}" >/dev/null
  for ((i = 0; i < RUNS; i++)); do
    t0=${EPOCHREALTIME/./}; "${first[@]}" >/dev/null; t1=${EPOCHREALTIME/./}
    a+=($((t1 - t0)))
    t0=${EPOCHREALTIME/./}; "${second[@]}" >/dev/null; t1=${EPOCHREALTIME/./}
    b+=($((t1 - t0)))
  done
  echo "$(printf '%s\n' "${a[@]}" | awk '{ print $1 / 1000 }' | median)" \
    "$(printf '%s\n' "${b[@]}" | awk '{ print $1 / 1000 }' | median)"
}

# Median peak resident set, in MB, of RUNS runs.
median_peak_mb() {
  local samples=() i
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null
    samples+=("$(tail -1 "$work/time")")
  done
  printf '%s\n' "${samples[@]}" | awk '{ print $1 / 1024 }' | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal ? "met" : "MISSED") }'; }

row() {  # label, value, unit, anchor label, anchor value, goal ratio
  local r
  r=$(ratio "$2" "$5")
  printf '%-34s %10s %-3s  %-40s %10s %-3s  %6sx  goal <= %sx  %s\n' "$1" "$2" "$3" "$4" "$5" "$3" "$r" "$6" \
    "$(verdict "$r" "$6")"
}

echo "kerbonix: $kerbonix" >&2
echo "listings: $(sqlite3 "$db" 'select count(*) from listings'), photos: $(sqlite3 "$db" 'select count(*) from photos')," \
  "median of $RUNS runs" >&2
echo

start_cmd=("$kerbonix" invoke list_ui_settings)
count_cmd=(sqlite3 "$db" 'select count(*) from listings')
read -r start_ms count_ms < <(paired_ms start_cmd count_cmd)
row "invoke list_ui_settings" "$start_ms" ms "sqlite3 select count(*) from listings" "$count_ms" 4

list_cmd=("$kerbonix" invoke list_listings)
json_cmd=(sqlite3 -json "$db" "$list_sql")
read -r list_ms json_ms < <(paired_ms list_cmd json_cmd)
row "invoke list_listings" "$list_ms" ms "sqlite3 -json, the same SELECT" "$json_ms" 1.5

"$kerbonix" invoke list_listings >"$work/list.json"
out_mb=$(awk -v b="$(stat -c %s "$work/list.json")" 'BEGIN { printf "%.1f", b / 1048576 }')
peak_mb=$(median_peak_mb "$kerbonix" invoke list_listings)
row "peak RSS of invoke list_listings" "$peak_mb" MB "its output" "$out_mb" 2
sqlite_peak_mb=$(median_peak_mb sqlite3 -json "$db" "$list_sql")
printf '%-34s %10s MB\n' "(peak RSS of sqlite3 -json)" "$sqlite_peak_mb"

# ---- serve: idle memory, then the round trip of a small command on one kept-alive connection
"$kerbonix" serve --port 0 >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q 'http://' "$work/serve.out" 2>/dev/null && break
  sleep 0.1
done
url=$(grep -o 'http://[^ ]*' "$work/serve.out" | head -1)
[ -n "$url" ] || { echo "serve printed no address:" >&2; cat "$work/serve.err" >&2; exit 1; }
sleep 2
idle_mb=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$serve_pid/status")
printf '%-34s %10s MB %57s  goal <= 25 MB  %s\n' "idle RSS of serve" "$idle_mb" "" "$(verdict "$idle_mb" 25)"

python3 - "$url" "$CALLS" <<'PY'
import http.client, statistics, sys, time, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
calls = int(sys.argv[2])
token = urllib.parse.parse_qs(url.query)["token"][0]
host = f"127.0.0.1:{url.port}"
headers = {"Host": host, "Origin": f"http://{host}", "X-Kerbonix-Token": token,
           "Content-Type": "application/json"}
conn = http.client.HTTPConnection("127.0.0.1", url.port)
def call():
    conn.request("POST", "/invoke/list_ui_settings", body=b"{}", headers=headers)
    res = conn.getresponse()
    body = res.read()
    if res.status != 200 or not body.startswith(b'{"ok":true'):
        sys.exit(f"the bridge answered {res.status}: {body[:200]!r}")
for _ in range(50):
    call()
samples = []
for _ in range(calls):
    t = time.perf_counter()
    call()
    samples.append((time.perf_counter() - t) * 1000)
samples.sort()
p50 = statistics.median(samples)
p99 = samples[int(len(samples) * 0.99) - 1]
print(f"{'bridge list_ui_settings p50':34} {p50:10.3f} ms {'(p99 %.3f ms, %d calls, one connection)' % (p99, calls):>57}"
      f"  goal <= 2 ms   {'met' if p50 <= 2 else 'MISSED'}")
PY
