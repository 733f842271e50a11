#!/usr/bin/env bash
# Installs what Korva needs to build, test and run on Debian 12 or 13, then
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

# The tests that kill the display server under a motion run a virtual X
# server; the journal that hangs is a frozen loop-mounted ext4 image.
KORVA_PACKAGES+=(xvfb e2fsprogs util-linux libxcb1-dev)
# The same under a headless Wayland compositor, with Qt's Wayland platform.
KORVA_PACKAGES+=(weston qt6-wayland)

# The panel's faces: a serif Latin face with distinct l, 1 and I, and the
# Song face for Chinese. The accessibility test reads the window over AT-SPI
# on a virtual X server, in a D-Bus session of its own.
KORVA_PACKAGES+=(fonts-liberation2 python3-pyatspi at-spi2-core xvfb dbus-daemon)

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

# The lab page's accessibility check runs axe-core inside the Chromium test.
# Debian has no package of it: npm puts it in a folder of its own, which the
# test reads; at test time nothing is fetched.
# A machine whose Node.js comes from elsewhere (NodeSource's nodejs carries
# its own npm and conflicts with Debian's) keeps the npm it has.
KORVA_PACKAGES+=(fonts-noto-cjk)
command -v npm >/dev/null || KORVA_PACKAGES+=(npm)
KORVA_AXE_DIR="${KORVA_AXE_DIR:-/usr/local/lib/korva-axe}"
korva_install_axe() {
    [[ -f "$KORVA_AXE_DIR/node_modules/axe-core/axe.min.js" ]] && return 0
    local sudo=""
    [[ $(id -u) -ne 0 && ! -w "$(dirname "$KORVA_AXE_DIR")" ]] && sudo="sudo"
    echo "Installing axe-core into $KORVA_AXE_DIR"
    $sudo mkdir -p "$KORVA_AXE_DIR"
    $sudo npm install --loglevel=error --no-audit --no-fund --prefix "$KORVA_AXE_DIR" axe-core@4
}

korva_build() {
    cd "$KORVA_ROOT"
    cmake --preset default >/dev/null
    cmake --build --preset default
}

korva_install_missing
korva_generate_locales
korva_install_axe
korva_build
