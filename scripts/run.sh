#!/usr/bin/env bash
# Installs what is missing, builds Tavro and starts the QLab 5 stand-in with the demo workspace on
# the session bus (a bus and a virtual display of its own when the machine has none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

standin=build/default/qlab5-standin/qlab5-standin
workspace=qlab5-standin/demo/demo-workspace.json
if [ ! -x "$standin" ]; then
    echo "Built. The QLab 5 stand-in is not part of this build yet."
    exit 0
fi

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tavro-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "The Tavro application is not part of this build yet: only the QLab 5 stand-in starts."
command=("$standin" "$workspace")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the stand-in runs under xvfb-run, so its window and dialogs are not seen."
    command=(xvfb-run -a -s "-screen 0 1024x768x24" "${command[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    if [ -S "/run/user/$(id -u)/bus" ]; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$(id -u)/bus"
    else
        echo "No session bus: the stand-in gets one of its own (dbus-run-session), which ends with it."
        command=(dbus-run-session -- "${command[@]}")
    fi
fi
exec "${command[@]}"
