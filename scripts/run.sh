#!/usr/bin/env bash
# Installs what is missing, builds the Tavro application and the QLab 5 stand-in, and starts both: the
# stand-in with the demo workspace first, then the application. Whatever the machine lacks (a session
# bus, a Bonjour daemon, a display) is started here for this run and stopped with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

echo "Building the application and the QLab 5 stand-in..."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tavro qlab5-standin >/dev/null

tavro=$root/build/default/engine/app/tavro
standin=$root/build/default/qlab5-standin/qlab5-standin
workspace=$root/qlab5-standin/demo/demo-workspace.json

export AVAHI_COMPAT_NOWARN=1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tavro-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Bonjour: a desktop has its own avahi-daemon; a bare machine (as root) gets one that speaks on the
# loopback interface only, so that nothing is announced to the network.
if avahi-daemon --check 2>/dev/null; then
    :
elif [ "$(id -u)" -eq 0 ]; then
    source scripts/services.sh
    start_test_services
    echo "Started a Bonjour daemon that serves the loopback interface only: avahi-browse -rt _Tavro._tcp finds Tavro."
else
    echo "No Bonjour daemon runs: Tavro starts all the same, without its advertisement."
fi

# The session bus through which Tavro and the stand-in find each other.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    if [ -S "$XDG_RUNTIME_DIR/bus" ]; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    else
        # The daemon's note that it cannot raise its file limit is harmless; keep it off the screen.
        bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null)
        export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
        started+=("$(sed -n 2p <<<"$bus_info")")
    fi
fi

# A display: a virtual one when the machine has none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display_number=99
    while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
        display_number=$((display_number + 1))
    done
    Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    started+=("$!")
    export DISPLAY=":$display_number"
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
    echo "No display: Tavro and the stand-in run on the virtual display $DISPLAY."
    echo "  To look at them: DISPLAY=$DISPLAY import -window root tavro.png"
fi

"$standin" "$workspace" &
standin_pid=$!
started+=("$standin_pid")
# Tavro asks QLab for nothing at start, but the stand-in should own its name before the operator clicks.
for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:com.figure53.QLab5 2>/dev/null | grep -q "boolean true"; then
        break
    fi
    kill -0 "$standin_pid" 2>/dev/null || exit 1
    sleep 0.1
done

"$tavro" &
tavro_pid=$!
started+=("$tavro_pid")
echo "Tavro and the QLab 5 stand-in are running; close either window (or press Ctrl-C) to stop both."

# Whichever ends first ends the other.
wait -n "$standin_pid" "$tavro_pid" || true
