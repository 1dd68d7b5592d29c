#!/usr/bin/env bash
# Runs the history benchmark on the test session's X server, from an optimised build
# (build-release unless another folder is given; configured when missing).
# Usage: bench/ui_history/run.sh [BUILD_FOLDER] [LENGTHS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-release}
shift || true
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target ui_history_bench >/dev/null
exec "$root/ci/with-services" "$build/bench/ui_history_bench" "$@"
