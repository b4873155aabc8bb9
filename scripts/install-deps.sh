#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need, and only those that
# are missing. Safe to run again: it does nothing when everything is present.
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache make pkg-config
    clang-format-14
    lld
    qt6-base-dev qt6-websockets-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
    qcoro-qt6-dev
    libboost-json1.81-dev
    libzint-dev zlib1g-dev libssl-dev libcups2-dev
    fonts-inter fonts-liberation2
    libgtest-dev libbenchmark-dev
    libsqlite3-dev
    poppler-utils zbar-tools
    openssl locales
    libxlsxwriter-dev xlsx2csv unzip
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" >/dev/null 2>&1; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
