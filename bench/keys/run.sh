#!/usr/bin/env bash
# Runs the key-to-wire benchmark on the test session's X server against the client of
# a build folder (build/ unless another is given; built first).
# Usage: bench/keys/run.sh [BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target Corvanta >/dev/null
CORVANTA_BINARY_DIR=$build CORVANTA_SOURCE_DIR=$root PYTHONDONTWRITEBYTECODE=1 \
  exec "$root/ci/with-services" /usr/bin/python3 "$root/bench/keys/key_to_wire.py"
