#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need.
# Quick when everything is already there: it asks dpkg first and only runs apt-get for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config git openssl clang-format clang-tidy python3
  libcurl4-openssl-dev libssl-dev libcrypto++-dev
  libsqlite3-dev libsqlitecpp-dev
  libtinyxml2-dev libsimpleini-dev libicu-dev
  nlohmann-json3-dev libboost-dev libfmt-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
