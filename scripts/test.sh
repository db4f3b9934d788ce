#!/usr/bin/env bash
# Sets up (installs and builds), then runs every test: the unit and end-to-end tests of the
# Release build, then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VEMLO_BUILD_DIR:-$here/build}"
sanitize_dir="${VEMLO_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
jobs="$(nproc)"

"$here/scripts/setup.sh"

# The window tests need an X server; use a private Xvfb unless one is given.
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    start_private_xvfb 90 140
fi

echo "== Release build: unit tests"
ctest --test-dir "$build_dir" -L unit -j "$jobs" --output-on-failure

echo "== Release build: end-to-end tests"
ctest --test-dir "$build_dir" -L e2e --output-on-failure

echo "== Sanitized build: unit tests"
cmake -S "$here" -B "$sanitize_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEMLO_SANITIZE="address,undefined" \
    -DVEMLO_BUILD_APP=OFF -DVEMLO_BUILD_BENCHMARKS=OFF
# Sanitized compiles of the framework need about 1.5 GB each: keep the parallelism modest.
cmake --build "$sanitize_dir" --target VemloUnitTests --parallel "$(( jobs < 8 ? jobs : 8 ))"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$sanitize_dir" -L unit -j "$jobs" --output-on-failure
