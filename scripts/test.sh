#!/usr/bin/env bash
# Installs what is missing, builds Tavro and runs every test: the plain build, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, and each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
export AVAHI_COMPAT_NOWARN=1
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tavro-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# System services the tests talk to (only as root, as on CI; a desktop already has them).
source scripts/services.sh
start_test_services

status=0
# run_suite PRESET LOCALE: builds PRESET and runs its tests with LOCALE as the locale of every
# program they start.
run_suite() {
    local preset=$1 locale=$2
    echo "=== build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== test: $preset (locale $locale)"
    # LOCPATH: the build's own locales (tests/CMakeLists.txt), so that none needs installing
    # machine-wide. Where one is missing, locale_tests fails and says why.
    env -u LANGUAGE LC_ALL="$locale" LOCPATH="$root/build/$preset/locale" \
        dbus-run-session -- ctest --preset "$preset" -j "$jobs" --timeout 300 || status=1
}

# One suite where numbers are written with a decimal comma and the system speaks German, as on many
# operators' machines; the other in the C locale.
run_suite default de_DE.UTF-8
run_suite asan C

echo "=== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/run-fuzzers.sh "$root/build/fuzz" "${FUZZ_SECONDS:-30}" || status=1

exit $status
