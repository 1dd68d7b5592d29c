#!/usr/bin/env bash
# Runs the history benchmark on the test session's X server, from an optimised build
# (build-release unless another folder is given; configured when missing). With
# --screen-reader, a listener on the accessibility bus asks for the events a screen
# reader asks for while the benchmark runs.
# Usage: bench/ui_history/run.sh [BUILD_FOLDER] [--screen-reader] [--reading] [LENGTHS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-release}
shift || true
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target ui_history_bench >/dev/null
if [[ "${1:-}" == "--screen-reader" ]]; then
  shift
  exec "$root/ci/with-services" bash -c '
    exec 3< <(/usr/bin/python3 "$0/bench/ui_history/screen_reader_listener.py")
    listener=$!
    read -r -t 30 ready <&3 && [[ $ready == listening ]] || { echo "the listener did not start" >&2; exit 1; }
    "$1/bench/ui_history_bench" "${@:2}"
    status=$?
    kill $listener
    exit $status' "$root" "$build" "$@"
fi
exec "$root/ci/with-services" "$build/bench/ui_history_bench" "$@"
