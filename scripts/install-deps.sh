#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need, and only those that
# are missing. Safe to run again: it does nothing when everything is present.
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache make pkg-config
    clang-format-14
    lld
    clang-19 libclang-rt-19-dev llvm-19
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

# The tests run in a German shop's locale (a comma as the decimal mark); where the system has no
# such locale the test build makes its own with localedef, so a machine without root still runs them.
has_german_locale() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! has_german_locale && [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
    if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
        echo "Generating de_DE.UTF-8"
        "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
        "${sudo_cmd[@]}" locale-gen >/dev/null
    fi
fi
