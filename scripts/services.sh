# Starts the system bus and a loopback-only avahi-daemon for the tests, as root on a bare machine.
# Sourced by test.sh and run.sh. These machines must send no multicast on their network interface,
# so avahi is allowed the loopback interface only.

start_test_services() {
    if [ "$(id -u)" -ne 0 ]; then
        return 0
    fi
    if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
        if [ -f /run/dbus/pid ] && ! kill -0 "$(cat /run/dbus/pid)" 2>/dev/null; then
            rm -f /run/dbus/pid
        fi
        mkdir -p /run/dbus
        dbus-daemon --system --fork
    fi
    if ! avahi-daemon --check 2>/dev/null; then
        local conf=/tmp/tavro-avahi.conf
        cat > "$conf" <<'CONF'
[server]
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
publish-domain=no
[reflector]
[rlimits]
CONF
        avahi-daemon -D -f "$conf" || true
        for _ in $(seq 1 30); do
            if avahi-daemon --check 2>/dev/null; then break; fi
            sleep 0.2
        done
    fi
}
