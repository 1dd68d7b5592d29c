#!/usr/bin/env bash
# Runs the menu refresh benchmark on the test session's X server.
# Usage: bench/ui_menu/run.sh [BUILD_FOLDER] [benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
shift || true
cmake --build "$build" --target ui_menu_bench >/dev/null
exec "$root/ci/with-services" "$build/bench/ui_menu_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
