#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: packages already present are left as they are. Runs as root or through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # libraries of the console and the relay server
  libssl-dev openssl zlib1g-dev libcurl4-openssl-dev libboost-dev libsqlite3-dev sqlite3
  duktape-dev libgsm1-dev libglib2.0-dev gsettings-desktop-schemas
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6svg6
  qt6-translations-l10n  # Qt's own dialogs (file dialog, message box buttons) in German
  libx11-dev libxext-dev libxtst-dev libxfixes-dev libxrandr-dev libxdamage-dev libxkbfile-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps x11-utils x11-xserver-utils x11-xkb-utils xterm openbox imagemagick
  hyperfine wrk tinyproxy curl xclip x11vnc
  squid  # a real proxy with Basic (basic_ncsa_auth) and NTLM (ntlm_fake_auth) for the proxy tests
  pulseaudio pulseaudio-utils  # a private sound server for the recording tests (null sink, sine source, parec)
  libcli11-dev nginx-light  # relay server options and config file; static-file ceiling of the relay benchmark
  clang-14 libclang-rt-14-dev  # libFuzzer targets (scripts/fuzz.sh)
  lintian desktop-file-utils  # checks of the Debian packages (scripts/package.sh)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
