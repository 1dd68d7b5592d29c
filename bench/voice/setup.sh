#!/usr/bin/env bash
# The voice benchmarks' own set-up: installs what bench/voice/packages.txt lists (not
# part of ./run or ./test). Run as root, or with sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec "$root/ci/install-packages" "$root/bench/voice/packages.txt"
