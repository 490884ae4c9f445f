#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages. Idempotent:
# when every package is present it changes nothing and asks no registry.
set -euo pipefail

# Ardour first: installing it pulls in jackd2, which may replace audio development packages.
first=(ardour)
packages=(
  g++ cmake ninja-build pkg-config python3 sox locales
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dpf-plugins-vst zynaddsubfx-vst dragonfly-reverb-vst lsp-plugins-vst
  libx11-dev libxext-dev xvfb xdotool xclip libgl1-mesa-dri
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev
  libsoxr-dev fluid-soundfont-gm libsndfile1-dev libebur128-dev abcmidi midicsv polyphone
  libcairo2-dev libfreetype-dev libpng-dev fonts-liberation2 libstb-dev
  wine wine32 wine64
)

missing=()
for package in "${first[@]}" "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Wine runs the Windows builds; its 32-bit half comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${first[@]}"
  $sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

# A locale with a decimal comma, for the tests that prove number texts ignore the host's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
