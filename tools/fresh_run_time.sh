#!/usr/bin/env bash
# fresh_run_time.sh REPOSITORY [CPU-LIST]: how long ./run takes on a fresh machine, from
# a fresh clone of REPOSITORY's checked-out branch with an empty download folder, empty
# Go, pip and npm caches and no compiler cache, until the client's first window is on a
# private X display. With CPU-LIST (for example 0,1) everything runs on those cores only.
# Debian packages must already be installed. Prints the seconds; the scratch folder
# (clone, downloads, build and ./run's output) is left for inspection.
set -euo pipefail
repository=$(cd "$1" && pwd)
cpus=${2:-}
scratch=$(mktemp -d /tmp/corvanta-fresh.XXXXXX)
git clone --quiet "$repository" "$scratch/corvanta"
export CORVANTA_DEPS=$scratch/deps CCACHE_DISABLE=1
export GOPATH=$scratch/go GOMODCACHE=$scratch/go/mod GOCACHE=$scratch/go/cache
export PIP_CACHE_DIR=$scratch/pip npm_config_cache=$scratch/npm

display=170
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:$display
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done

launcher=(setsid nice -n 10)
[[ -n "$cpus" ]] && launcher+=(taskset -c "$cpus")
start=$(date +%s.%N)
(cd "$scratch/corvanta" && exec "${launcher[@]}" ./run) >"$scratch/run.log" 2>&1 &
run=$!
shown=""
while kill -0 "$run" 2>/dev/null; do
  if xdotool search --onlyvisible --name '.+' >/dev/null 2>&1; then
    shown=$(date +%s.%N)
    break
  fi
  sleep 0.5
done
kill -- -"$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
if [[ -z "$shown" ]]; then
  echo "./run ended without showing a window; see $scratch/run.log" >&2
  exit 1
fi
echo "scratch: $scratch"
awk -v a="$start" -v b="$shown" 'BEGIN { printf "seconds from ./run to the first window: %.0f\n", b - a }'
