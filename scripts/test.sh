#!/usr/bin/env bash
# Sets up (installs and builds), then runs every test: the unit and end-to-end tests of the
# Release build, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# The phases run under time zones east and west of UTC (one with a half-hour offset), each with a
# /dev/shm of its own. Every phase runs even when an earlier one failed; the summary at the end
# names each, and the script fails when any did.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VEMLO_BUILD_DIR:-$here/build}"
sanitize_dir="${VEMLO_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
jobs="$(nproc)"
east="Asia/Kolkata"       # UTC+05:30
west="America/St_Johns"   # UTC-03:30, -02:30 in summer

"$here/scripts/setup.sh"

# The window tests need an X server; use a private Xvfb unless one is given.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    start_private_xvfb
fi

# jack2 keeps every client's socket (named after the client, not the server) and one registry of
# servers in /dev/shm for the whole machine, so test servers of two runs, or anyone else's, would
# meet. A private mount namespace with a tmpfs there keeps a phase's JACK files its own.
if [ "$(id -u)" -eq 0 ]; then
    private_shm=(unshare --mount)
else
    private_shm=(unshare --mount --map-current-user)
fi
if ! "${private_shm[@]}" sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm' 2>/dev/null; then
    echo "warning: no private mount namespace here (unshare); the tests share the machine's /dev/shm" >&2
    private_shm=()
fi
in_private_shm() {
    if [ ${#private_shm[@]} -eq 0 ]; then
        "$@"
    else
        "${private_shm[@]}" sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
    fi
}

summary=()
failed=0
phase() {
    local name="$1" status=0 started=$SECONDS
    shift
    echo "== $name"
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        summary+=("passed  $name ($(( SECONDS - started )) s)")
    else
        summary+=("FAILED  $name ($(( SECONDS - started )) s, code $status)")
        failed=1
    fi
}

sanitized_build() {
    cmake -S "$here" -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVEMLO_SANITIZE="address,undefined" \
        -DVEMLO_BUILD_APP=OFF -DVEMLO_BUILD_BENCHMARKS=OFF &&
    # Sanitized compiles of the framework need about 1.5 GB each: keep the parallelism modest.
    cmake --build "$sanitize_dir" --target VemloUnitTests --parallel "$(( jobs < 8 ? jobs : 8 ))"
}

phase "Release build: unit tests, time zone $east" \
    in_private_shm env TZ="$east" ctest --test-dir "$build_dir" -L unit -j "$jobs" --output-on-failure
phase "Release build: unit tests, time zone $west" \
    in_private_shm env TZ="$west" ctest --test-dir "$build_dir" -L unit -j "$jobs" --output-on-failure
phase "Release build: end-to-end tests, time zone $east" \
    in_private_shm env TZ="$east" ctest --test-dir "$build_dir" -L e2e --output-on-failure
phase "Release build: end-to-end tests, time zone $west" \
    in_private_shm env TZ="$west" ctest --test-dir "$build_dir" -L e2e --output-on-failure
phase "Sanitized build" sanitized_build
phase "Sanitized build: unit tests, time zone $west" \
    in_private_shm env TZ="$west" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ctest --test-dir "$sanitize_dir" -L unit -j "$jobs" --output-on-failure

echo "== Summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
