#!/usr/bin/env bash
# Installs what Korva needs to build, test and run on Debian 12, then
# configures and builds it. Sourced by run.sh and test.sh.
set -euo pipefail

KORVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVA_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libgl-dev
                libgtest-dev libgmock-dev libbenchmark-dev fonts-arphic-uming dbus-daemon
                libmosquitto-dev mosquitto mosquitto-clients librsvg2-bin
                libboost-dev nlohmann-json3-dev libsqlite3-dev
                chromium chromium-driver python3-selenium
                libcurl4-openssl-dev libssl-dev python3-aiosmtpd
                ${KORVA_EXTRA_PACKAGES[@]+"${KORVA_EXTRA_PACKAGES[@]}"})

korva_install_missing() {
    local missing=()
    for pkg in "${KORVA_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}"
    fi
}

# The lab feed's TLS tests make their certificates with openssl.
KORVA_PACKAGES+=(openssl)

# The tests run the program under a language with a decimal comma, and in
# German and Chinese; the translations are compiled by Qt's Linguist tools.
KORVA_PACKAGES+=(locales qt6-tools-dev qt6-l10n-tools)
korva_generate_locales() {
    local wanted=() name
    for name in de_DE zh_CN; do
        locale -a 2>/dev/null | grep -qi "^$name\.utf-\?8$" || wanted+=("$name")
    done
    ((${#wanted[@]})) || return 0
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    for name in "${wanted[@]}"; do
        echo "Generating the $name.UTF-8 locale"
        $sudo sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
        grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen ||
            echo "$name.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    done
    $sudo locale-gen >/dev/null
}

korva_build() {
    cd "$KORVA_ROOT"
    cmake --preset default >/dev/null
    cmake --build --preset default
}

korva_install_missing
korva_generate_locales
korva_build
