#!/usr/bin/env bash
# Sets up (installs and builds), then runs one real measurement. With no audio hardware in use it
# starts a private JACK dummy server with a loop cable of known delay and measures through it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
exec "$here/scripts/jack-loop-demo.sh" "$@"
