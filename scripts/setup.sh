#!/usr/bin/env bash
# Installs every build and test dependency (Debian 12) and builds the program, the tests and the
# benchmarks into build/. Safe to run again: it installs only what is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VEMLO_BUILD_DIR:-$here/build}"

packages=(
    build-essential cmake ninja-build pkg-config git python3
    juce-modules-source
    jackd2 libjack-jackd2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool xclip imagemagick x11-utils openbox
    fonts-open-sans libxml2-utils
    libexpat1-dev
    # The tests run under time zones other than UTC, and beside the ALSA plug-ins that make ALSA
    # list devices as on every desktop.
    tzdata libasound2-plugins
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    # jackd2 asks about realtime priority; the tests run without it.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
    # Another set-up (a second run started beside this one) may hold the package lock: wait for it.
    apt=(apt-get -o DPkg::Lock::Timeout=900)
    $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir"
