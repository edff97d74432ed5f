#!/usr/bin/env bash
# Brings a Debian/Ubuntu machine up to what the tests need: GoogleTest, Google Benchmark,
# sidplayfp (the reference player for the corpus tests), 64tass (assembles the player
# check's KERNAL stand-in and the demo tune), valgrind and the build tools.
# Installs what is missing with apt-get when running as root or with sudo that asks no
# password; otherwise prints the one command to run and fails.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libsidplayfp-dev sidplayfp 64tass valgrind)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

if ! command -v dpkg-query >/dev/null; then
  echo "install-deps: no dpkg here; install by hand: ${packages[*]}" >&2
  exit 1
fi
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "Missing packages: ${missing[*]}. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
