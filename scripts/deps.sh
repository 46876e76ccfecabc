#!/usr/bin/env bash
# Installs every Debian package drvSOFT builds, tests and benchmarks with.
# Quiet and quick when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk2.0-dev
  xvfb xauth
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libglm-dev libeigen3-dev
  libosmesa6-dev
  libpng-dev
  libassimp-dev libstb-dev libspng-dev libcli11-dev nlohmann-json3-dev
  f3d
  assimp-testmodels glmark2-data
  clang libclang-rt-14-dev
  bubblewrap shared-mime-info
  pybind11-dev python3-dev python3-pytest python3-numpy python3-dask python3-distributed
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
