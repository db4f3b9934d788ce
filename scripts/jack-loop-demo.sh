#!/usr/bin/env bash
# One real measurement with no audio hardware: a private JACK dummy server, the loop client as a
# cable of known delay, and vemlo-utility in command-line mode measuring through it. The round trip
# is the loop's delay plus one JACK period. Extra arguments go to vemlo-utility (e.g. -f json).
# Needs a build (scripts/setup.sh); VEMLO_BIN_DIR overrides build/bin.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin_dir="${VEMLO_BIN_DIR:-$here/build/bin}"
rate="${VEMLO_DEMO_RATE:-48000}"
period="${VEMLO_DEMO_PERIOD:-1024}"   # large enough for a busy machine without realtime
delay="${VEMLO_DEMO_DELAY:-100}"

for program in vemlo-utility vemlo-jack-loop; do
    if [ ! -x "$bin_dir/$program" ]; then
        echo "$bin_dir/$program not found: build first (scripts/setup.sh)" >&2
        exit 1
    fi
done

# A server of our own, reached only by its name: other JACK servers on the machine are left alone.
server="vemlo-demo-$$"
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1
logs="$(mktemp -d)"
jackd_pid=""
loop_pid=""

stop_process() {
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    stop_process "$loop_pid"
    stop_process "$jackd_pid"
    rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "$1" >&2
    [ -f "$2" ] && cat "$2" >&2
    exit 1
}

jackd --no-realtime -n "$server" -d dummy -r "$rate" -p "$period" >"$logs/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 200); do
    jack_lsp -s "$server" >/dev/null 2>&1 && break
    kill -0 "$jackd_pid" 2>/dev/null || fail "jackd did not start:" "$logs/jackd.log"
    sleep 0.05
done
jack_lsp -s "$server" >/dev/null 2>&1 || fail "jackd does not accept clients:" "$logs/jackd.log"

"$bin_dir/vemlo-jack-loop" --server "$server" --name loop --delay "$delay" >"$logs/loop.out" 2>"$logs/loop.log" &
loop_pid=$!
for _ in $(seq 200); do
    grep -qx ready "$logs/loop.out" 2>/dev/null && break
    kill -0 "$loop_pid" 2>/dev/null || fail "the loop client did not start:" "$logs/loop.log"
    sleep 0.05
done
grep -qx ready "$logs/loop.out" || fail "the loop client is not ready:" "$logs/loop.log"

echo "Private JACK server \"$server\" (dummy driver, $rate Hz, period $period samples)"
echo "with the loop client \"loop\" delaying by $delay samples: expected round trip $((delay + period)) samples."
echo "+ vemlo-utility --type JACK --device loop --wait 500 $*"

set +e
"$bin_dir/vemlo-utility" --type JACK --device loop --wait 500 "$@"
code=$?
set -e

# The program ends its error stream with "--DONE--" and no line feed.
echo
echo "vemlo-utility returned $code"
exit "$code"
