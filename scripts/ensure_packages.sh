#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only those that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config zlib1g-dev
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libcurl4-openssl-dev libcpp-httplib-dev
  libasio-dev libssl-dev libsecret-1-dev libcli11-dev libicu-dev libpugixml-dev libgumbo-dev
  libwebkit2gtk-4.1-dev
  libvips-dev libexif-dev libstb-dev libarchive-dev
  libsodium-dev  # signed updates (Ed25519)
  p7zip-full  # the archive tests make ZIP entries with 7z
  iso-codes   # the ISO 3166-1 country table is generated from its JSON
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 time  # bench/startup_and_list.sh
  xvfb xauth  # the window's tests run on a virtual display (xvfb-run needs xauth)
  clang-19 libclang-rt-19-dev  # the fuzz targets (scripts/fuzz.sh): libFuzzer and clang's sanitizers
)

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
