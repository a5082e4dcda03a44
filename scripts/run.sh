#!/usr/bin/env bash
# Installs what is missing, builds Tavro and starts the QLab 5 stand-in with the demo workspace and
# then the Tavro application, both on the session bus (a bus and a virtual display of their own when
# the machine has none). Ctrl-C ends both.
set -euo pipefail
cd "$(dirname "$0")/.."

standin=build/default/qlab5-standin/qlab5-standin
tavro=build/default/engine/app/tavro
workspace=qlab5-standin/demo/demo-workspace.json

# The two programs, once everything is built and a session bus is there.
run_programs() {
    local standin_command=("$standin" "$workspace")
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: the stand-in runs under xvfb-run, so its window and dialogs are not seen."
        standin_command=(xvfb-run -a -s "-screen 0 1024x768x24" "${standin_command[@]}")
    fi
    "${standin_command[@]}" &
    standin_pid=$!
    trap 'kill "$standin_pid" 2>/dev/null || true' EXIT
    # The application has no window yet: it serves QLab's commands and the remote devices.
    QT_QPA_PLATFORM=offscreen "$tavro"
}

if [ "${TAVRO_RUN_ON_OWN_BUS:-}" = 1 ]; then
    run_programs
    exit
fi

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tavro-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    if [ -S "/run/user/$(id -u)/bus" ]; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$(id -u)/bus"
    else
        echo "No session bus: the programs get one of their own (dbus-run-session), which ends with them."
        TAVRO_RUN_ON_OWN_BUS=1 exec dbus-run-session -- bash "$0"
    fi
fi
run_programs
