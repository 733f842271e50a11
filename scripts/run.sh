#!/usr/bin/env bash
# Builds Korva and starts it. With a USB serial adapter attached it runs the
# program on the real saw; otherwise it starts the simulated saw (korva-sim)
# on a pseudo-terminal and runs the program against it from demo/, whose own
# Configuration.ini maps port 1 to the simulated saw. Without a display it
# runs both under a virtual X server, saves screenshots and stops them.
set -euo pipefail
KORVA_EXTRA_PACKAGES=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # For running without a screen: a virtual X server and a screenshot tool.
    KORVA_EXTRA_PACKAGES=(xvfb xauth x11-utils imagemagick)
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$KORVA_ROOT"

if compgen -G "/dev/ttyUSB*" >/dev/null || compgen -G "/dev/ttyACM*" >/dev/null; then
    echo "A serial adapter is attached: starting Korva on the real saw."
    exec build/src/ui/korva
fi

DEMO="$KORVA_ROOT/demo"
mkdir -p "$DEMO/screenshots"
cp build/src/ui/korva "$DEMO/korva"
# The operator's languages beside the program, as in a build tree.
rm -rf "$DEMO/translations"
cp -r build/src/ui/translations "$DEMO/translations"
# The program speaks the language of LANGUAGE, LC_ALL, LC_MESSAGES or LANG
# (LANG=de_DE.UTF-8 ./scripts/run.sh). LANGUAGE counts only under a locale
# other than plain C, as for every gettext program: given alone, it runs
# under C.UTF-8.
if [[ -n "${LANGUAGE:-}" && -z "${LC_ALL:-}${LC_MESSAGES:-}${LANG:-}" ]]; then
    export LANG=C.UTF-8
fi
SAW="$DEMO/saw"
if [[ ! -f "$DEMO/Configuration.ini" ]]; then
    # A block sample of 20 x 50 mm cut into two slices of 0.8 mm.
    cat >"$DEMO/Configuration.ini" <<INI
[ports]
com1=$SAW
[mbcz]
Diameter=20
Diameter1=50
Wide=0.8
Quantity=2
Highly=1
Deep=0.5
Thickness=0.2
Round=False
Rectangular=True
[ydtjsu]
speed1=20
speed2=10
speed3=10
speed4=10
speed5=20
speed6=5
Opposite1=1
Opposite2=0
Opposite3=0
com=1
INI
fi

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

headless=0
[[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]] && headless=1
# The simulated saw runs 20 times faster than life, so a cut takes seconds.
# Headless, it takes a moment over each greeting so the dialog can be seen.
sim_args=(--link "$SAW" --time-scale 20 --trace)
((headless)) && sim_args+=(--greeting-delay 800)
build/korva-sim "${sim_args[@]}" >"$DEMO/korva-sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -e "$SAW" ]] && break; sleep 0.1; done
echo "Simulated saw on $SAW (log: $DEMO/korva-sim.log)"

# With mosquitto installed, the demo saw publishes its status to a local
# broker on 127.0.0.1:1883 (one already listening there is used as it is).
MOSQUITTO="$(command -v mosquitto || true)"
[[ -z "$MOSQUITTO" && -x /usr/sbin/mosquitto ]] && MOSQUITTO=/usr/sbin/mosquitto
if [[ -n "$MOSQUITTO" ]]; then
    if ! (exec 3<>/dev/tcp/127.0.0.1/1883) 2>/dev/null; then
        printf 'listener 1883 127.0.0.1\nallow_anonymous true\n' >"$DEMO/mosquitto.conf"
        "$MOSQUITTO" -c "$DEMO/mosquitto.conf" >"$DEMO/mosquitto.log" 2>&1 &
        pids+=($!)
    fi
    grep -q '^\[mqtt\]' "$DEMO/Configuration.ini" ||
        printf '[mqtt]\nhost=127.0.0.1\nmachine=demo-saw\n' >>"$DEMO/Configuration.ini"
    echo "Status on the local broker: mosquitto_sub -t 'korva/+/status' -v"
    # The lab page beside the broker: every saw of the lab in a browser.
    build/lab/korva-lab --broker 127.0.0.1:1883 --listen 127.0.0.1:8088 --data "$DEMO/lab" \
        >"$DEMO/korva-lab.log" 2>&1 &
    pids+=($!)
    echo "Lab page: http://127.0.0.1:8088/ (log: $DEMO/korva-lab.log)"
fi

if ((headless == 0)); then
    echo "Starting Korva from $DEMO"
    "$DEMO/korva"
    exit 0
fi

echo "No display: running under a virtual X server."
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY="$display"
"$DEMO/korva" >"$DEMO/korva.log" 2>&1 &
korva=$!
pids+=("$korva")

# A picture of the main window's area: 790 x 630 pixels (the panel and the
# status line), centred on the 1280 x 800 virtual screen.
shot() {
    import -window root -crop 790x630+245+85 +repage "$DEMO/screenshots/$1.png" &&
        echo "Screenshot: $DEMO/screenshots/$1.png"
}
for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Form3"' && break
    sleep 0.1
done
sleep 0.3
shot connection-dialog
for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Form3"' || break
    sleep 0.1
done
sleep 0.5
shot main-window
if [[ -n "$MOSQUITTO" ]] && command -v mosquitto_sub >/dev/null; then
    echo "Retained status: $(mosquitto_sub -h 127.0.0.1 -t 'korva/+/status' -v -C 1 -W 3 || true)"
fi
if grep -q handshake "$DEMO/korva-sim.log"; then
    echo "Korva found and greeted the simulated saw. Stopping both."
else
    echo "Korva did not greet the simulated saw; see $DEMO/korva.log. Stopping both."
fi
