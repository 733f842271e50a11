#!/usr/bin/env bash
# Installs what Korva needs to build, test and run on Debian 12, then
# configures and builds it. Sourced by run.sh and test.sh.
set -euo pipefail

KORVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVA_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libgl-dev
                libgtest-dev libgmock-dev libbenchmark-dev fonts-arphic-uming dbus-daemon
                libmosquitto-dev mosquitto mosquitto-clients
                libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev
                chromium chromium-driver python3-selenium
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

# The tests run the program under a language with a decimal comma.
KORVA_PACKAGES+=(locales)
korva_generate_locales() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
    echo "Generating the de_DE.UTF-8 locale"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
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
