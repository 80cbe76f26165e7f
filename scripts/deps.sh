#!/usr/bin/env bash
# Installs the Debian packages the build needs, and any named as arguments, only those that are
# missing (safe to run again).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libplist-dev libfftw3-dev libsndfile1-dev libogg-dev
          libcairo2-dev libpango1.0-dev libfontconfig-dev fontconfig libfreetype-dev libjpeg-dev libx11-dev libxi-dev libxtst-dev
          fonts-urw-base35 xvfb xauth xclip python3 python3-fonttools poppler-utils "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
