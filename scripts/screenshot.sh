#!/usr/bin/env bash
# Takes a screenshot of the window without a display: a private Xvfb, a temporary HOME, the
# program as built in build/. Usage: scripts/screenshot.sh [output.png] [seconds to wait]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/build/screenshot.png}"
wait_s="${2:-3}"
app="${VEMLO_BIN_DIR:-$here/build/bin}/vemlo-utility"

home="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

start_private_xvfb

HOME="$home" JACK_NO_START_SERVER=1 "$app" >/dev/null 2>&1 &
app_pid=$!
sleep "$wait_s"
import -window root "$out"
echo "$out"
