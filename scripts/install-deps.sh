#!/usr/bin/env bash
# Installs everything Velmora needs to build, test and run on Debian 12.
# Idempotent: only asks apt for packages that are not installed yet, and only
# refreshes the package lists when something is missing. Then builds
# whisper.cpp for this user unless one is installed (install-whisper.sh).
# With --fuzz, also the fuzzer scripts/fuzz.sh runs (AFL++); neither the
# build nor the tests need it.
set -euo pipefail

packages=(
  # toolchain (also builds whisper.cpp; its OpenMP run-time comes with g++)
  build-essential cmake ninja-build ccache pkg-config git lld
  # the layer check of the include graph
  python3
  # the real peers of the tests (tests/support/peers/): their downloads, their Python tools in
  # virtual environments, and the wheels of the managed Qwen runtime unpacked
  python3-venv unzip curl
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools
  qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev
  qt6-qpa-plugins libqt6svg6
  # text, audio, compression, media
  libicu-dev libcld2-dev nettle-dev libsndfile1-dev libsoxr-dev libpulse-dev libzstd-dev
  # the self-updater unpacks its release packages
  libarchive-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # desktop integration (X11, input, accessibility)
  libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libxi-dev libxfixes-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-xkb-dev
  libxcb-xinput-dev
  libatspi2.0-dev
  # tests
  googletest libgtest-dev libgmock-dev xvfb xauth
  # a FUSE pass-through for the tests of records on file systems without the kernel's exchange
  bindfs fuse3
  # the Qwen engine tests run its Python scripts against a stand-in speech package
  python3-numpy
  # a private X11 desktop for the live text delivery test: window manager,
  # accessibility bus and a second clipboard client
  openbox at-spi2-core dbus xclip xdotool trayer desktop-file-utils
  # a GTK text entry that the real dictation test pastes into
  zenity
  # a small compositing manager for the live test of windows with and without one
  xcompmgr
  # a headless sound server, speech and audio tools for the live capture test
  pulseaudio pulseaudio-utils espeak-ng sox
  # encodes the media files the import tests read
  ffmpeg
  # a throwaway keyring for the credential store test
  gnome-keyring dbus libsecret-1-0
  # the English pronunciation dictionary embedded by the build
  pocketsphinx-en-us
  # the Chinese and English word classes of the lexical tagger, compiled in by the build
  python3-jieba wordnet-base
  # Chinese manual pages: with the installed documentation, the real text of
  # the museum's corpus (scripts/make-museum-corpus.py)
  manpages-zh
  # text recognition of chat pages: the engine and its Chinese and English data
  libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-eng
  # fonts for the three interface languages and emoji
  fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji
)

if [ "${1:-}" = --fuzz ]; then
  packages+=(afl++)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Speech recognition: whisper-cli and whisper-server.
bash "$(dirname "$0")/install-whisper.sh"
