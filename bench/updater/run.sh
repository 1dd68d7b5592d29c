#!/usr/bin/env bash
# The updater's install time and disk for a release-size package: the build's program
# folder installed stripped, as the release archive holds it, then installed over itself.
#   bench/updater/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cmake --install "$build" --prefix "$folder/program" --strip >/dev/null
cmake --build "$build" --target updater_install_bench >/dev/null
"$build/bench/updater_install_bench" "$folder/program" "$rounds"
