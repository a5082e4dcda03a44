#!/usr/bin/env bash
# Installs what is missing, builds the Tavro application and the QLab 5 stand-in, and starts both: the
# stand-in with the demo workspace first, then the application. Whatever the machine lacks (a session
# bus, a Bonjour daemon, a display) is started here for this run and stopped with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
port=54321

# One run at a time: a second would find the first's names on the bus and its port taken. The lock's
# descriptor is closed for every program started here, so that none keeps the lock after the run.
lock=/tmp/tavro-run-$(id -u).lock
exec 9>>"$lock"
if ! flock -n 9; then
    echo "The run command is already running on this machine (process $(cat "$lock" 2>/dev/null || echo "?"))." >&2
    echo "Use that one, or stop it first (Ctrl-C in its terminal)." >&2
    exit 1
fi
echo $$ >"$lock"

bash scripts/install-deps.sh 9>&-

# Remote devices reach Tavro on this port; whoever holds it would answer them instead.
check_port() {
    local holders
    holders=$(ss -Hltnp "sport = :$port" 2>/dev/null || true)
    if [ -n "$holders" ]; then
        echo "Port $port, on which Tavro serves remote devices, is already in use on this machine:" >&2
        echo "$holders" | sed 's/^/  /' >&2
        echo "Another Tavro, or the tests of scripts/test.sh, may be running. Stop it, then run this again." >&2
        exit 1
    fi
}
check_port

tavro=$root/build/default/app/tavro
standin=$root/build/default/qlab5-standin/qlab5-standin
workspace=$root/qlab5-standin/demo/demo-workspace.json

if [ -x "$tavro" ] && [ -x "$standin" ]; then
    echo "Building the application and the QLab 5 stand-in..."
else
    echo "Building the application and the QLab 5 stand-in (the first build takes a few minutes)..."
fi
mkdir -p build
build_log=$root/build/run-build.log
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)" --target tavro qlab5-standin; } \
    >"$build_log" 2>&1 9>&-; then
    echo "The build failed. Its last lines (the whole output is in $build_log):" >&2
    tail -n 30 "$build_log" >&2
    exit 1
fi

export AVAHI_COMPAT_NOWARN=1
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tavro-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

started=()
stop_avahi=false
stop_system_bus=false
cleanup() {
    local i pid
    trap '' INT TERM
    # The programs first, then the display and the bus that they use, so that neither program
    # reports a lost display or bus on its way out.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        pid=${started[i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 60); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    wait 2>/dev/null || true
    if $stop_avahi; then
        avahi-daemon -k 2>/dev/null || true
    fi
    if $stop_system_bus && [ -f /run/dbus/pid ]; then
        kill "$(cat /run/dbus/pid)" 2>/dev/null || true
        rm -f /run/dbus/pid
    fi
    if [ ${#started[@]} -gt 0 ]; then
        echo "Stopped Tavro, the QLab 5 stand-in and what this run started for them."
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Bonjour: a desktop has its own avahi-daemon; a bare machine (as root) gets one that speaks on the
# loopback interface only, so that nothing is announced to the network.
if avahi-daemon --check 2>/dev/null; then
    :
elif [ "$(id -u)" -eq 0 ]; then
    if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
        stop_system_bus=true
    fi
    stop_avahi=true
    source scripts/services.sh
    start_test_services 9>&-
    if avahi-daemon --check 2>/dev/null; then
        echo "Started a Bonjour daemon for this run, on the loopback interface only: avahi-browse -rt _Tavro._tcp finds Tavro."
    else
        echo "Could not start a Bonjour daemon: Tavro starts all the same, without its advertisement."
    fi
else
    echo "No Bonjour daemon runs: Tavro starts all the same, without its advertisement."
fi

# The session bus through which Tavro and the stand-in find each other.
bus_answers() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1
}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    if [ -S "$XDG_RUNTIME_DIR/bus" ] &&
        DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" bus_answers; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    else
        # The daemon's note that it cannot raise its file limit is harmless; keep it off the screen.
        bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null 9>&-) || true
        if [ -z "$bus_info" ]; then
            echo "Could not start a session bus (dbus-daemon --session)." >&2
            exit 1
        fi
        export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
        started+=("$(sed -n 2p <<<"$bus_info")")
        echo "No session bus: started one for this run. To reach it from another terminal:"
        echo "  export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
    fi
fi

# A display: a virtual one when the machine has none. It has no window manager, so the stand-in is
# placed beside Tavro's window instead of on top of it.
standin_args=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display_number=99
    while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
        display_number=$((display_number + 1))
    done
    # In a session of its own: Ctrl-C in the terminal would end it before the programs that use it.
    setsid Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 9>&- &
    export DISPLAY=":$display_number"
    for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
    if [ ! -e "/tmp/.X11-unix/X$display_number" ]; then
        echo "Could not start the virtual display (Xvfb $DISPLAY)." >&2
        exit 1
    fi
    # The server's own process, whether or not setsid had to fork for it.
    started+=("$(tr -d ' ' <"/tmp/.X$display_number-lock")")
    standin_args=(-qwindowgeometry +470+0)
    echo "No display: Tavro and the stand-in run on the virtual display $DISPLAY (1280 x 800)."
    echo "  To look at them: DISPLAY=$DISPLAY import -window root screen.png, then open screen.png"
fi

"$standin" "${standin_args[@]}" "$workspace" 9>&- &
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

check_port
"$tavro" 9>&- &
tavro_pid=$!
started+=("$tavro_pid")
echo "Starting Tavro. Press Ctrl-C here, or close either window, to stop both."

# Whichever ends first ends the other.
ended=
wait -n -p ended "$standin_pid" "$tavro_pid" || true
if [ "$ended" = "$standin_pid" ]; then
    echo "The QLab 5 stand-in has ended."
elif [ "$ended" = "$tavro_pid" ]; then
    echo "Tavro has ended."
fi
