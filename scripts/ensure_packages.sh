#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for one purpose:
#   ensure_packages.sh run   what building and running the program needs (./run.sh);
#   ensure_packages.sh test  that, and what the tests, benchmarks and fuzz targets need (./test.sh).
set -euo pipefail

usage="Usage: scripts/ensure_packages.sh run|test (run: build and run the program; test: also the tests and fuzz targets)"
if [ $# -ne 1 ]; then
  echo "$usage" >&2
  exit 2
fi

# The Release build: compiler, build tools and the libraries the program links.
run_packages=(
  g++ cmake ninja-build ccache pkg-config zlib1g-dev
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libcurl4-openssl-dev libcpp-httplib-dev
  libasio-dev libssl-dev libsecret-1-dev libcli11-dev libicu-dev libpugixml-dev libgumbo-dev
  libwebkit2gtk-4.1-dev
  libvips-dev libexif-dev libstb-dev libarchive-dev
  libsodium-dev  # signed updates (Ed25519)
  iso-codes   # the ISO 3166-1 country table is generated from its JSON
)

# Only the tests, benchmarks and fuzz targets use these.
test_packages=(
  p7zip-full  # the archive tests make ZIP entries with 7z
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 time  # bench/startup_and_list.sh
  xvfb xauth  # the window's tests run on a virtual display (xvfb-run needs xauth)
  clang-19 libclang-rt-19-dev  # the fuzz targets (scripts/fuzz.sh): libFuzzer and clang's sanitizers
)

case "$1" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
