#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop program
# need, when any of them is missing. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libspng-dev libdeflate-dev libz-mingw-w64-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  clang libclang-rt-14-dev
  imagemagick
  dpkg-dev lintian shared-mime-info desktop-file-utils libxml2-utils libglib2.0-bin
  xvfb xauth x11-apps fonts-dejavu-core xdotool
  fonts-wine
  python3-pil python3-numpy time hyperfine
  googletest mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  nsis unzip p7zip-full python3-pefile
  qemu-user g++-s390x-linux-gnu libc6-dev-s390x-cross
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
