#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the suite.
# Idempotent: when everything is already there it only asks dpkg and returns.
# Usage: scripts/setup.sh [--bench]   (--bench adds the tools the benchmarks compare against)
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build
  # a faster linker for the tests and benchmarks (the build falls back to gold)
  lld
  # the suite's Debian package (cpack: dependencies worked out from the binaries;
  # the tests check it with lintian)
  dpkg-dev file lintian
  # Qt 5 and its translations
  qtbase5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
  # version service client
  libcurl4-openssl-dev libcjson-dev zlib1g-dev
  # administrator password hashing (libcrypto)
  libssl-dev
  # image formats
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev libpoppler-cpp-dev libpoppler-private-dev libzip-dev
  # the PDF drawing process's system-call filter, and the fonts it may read
  libseccomp-dev libfontconfig-dev
  # poppler's character maps, for CJK fonts a document names but does not embed
  poppler-data
  # image processing and OCR
  libopencv-core-dev libopencv-imgproc-dev libtesseract-dev libleptonica-dev
  tesseract-ocr-eng tesseract-ocr-chi-sim
  # scanner driver types
  libsane-dev
  # running the window and the tests; the desktop's file opener (manual, logs)
  xvfb xauth fonts-wqy-microhei python3 xdg-utils
  # a font the drawing-process tests copy into their homes
  fonts-dejavu-core
  # the tests' https stand-in: a test certificate authority
  openssl
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(img2pdf libtiff-tools imagemagick libjpeg-turbo-progs sane-utils poppler-utils time ocrmypdf groff-base ghostscript)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if (( ${#missing[@]} )); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
