#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the run need, where they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev zlib1g-dev libcurl4-openssl-dev libidn2-dev libpsl-dev libicu-dev libpcre2-dev nlohmann-json3-dev libcpp-httplib-dev libtag1-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm clang-tidy clang-format
  fonts-wqy-microhei xvfb xauth curl time python3
  desktop-file-utils appstream dpkg-dev help2man lintian
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
