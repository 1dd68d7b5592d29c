#!/usr/bin/env bash
# Runs the Fluent benchmark beside the reference JavaScript implementation and
# prints how many times faster ours is. Usage: bench/l10n/run.sh [build folder]
# (default build-bench, configured as an optimised build when it does not exist).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # Figures only mean something for an optimised build.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_WITH_UI=OFF >/dev/null
fi
build="$(cd "$build" && pwd)"
deps="${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/fluent-js"
shared="$(cd "$root/../shared" && pwd)"

"$root/ci/setup.d/fluent-js.sh"
cmake --build "$build" --target l10n_bench >/dev/null

ours="$(mktemp)"
trap 'rm -f "$ours"' EXIT
"$build/bench/l10n_bench" --benchmark_format=json --benchmark_out="$ours" --benchmark_out_format=json >/dev/null
reference="$(node "$here/reference.cjs" "$deps" "$shared/fluent/benchmark/gecko_strings.ftl" "$root/locales/en/client.ftl")"

node - "$ours" "$reference" <<'JS'
const fs = require("fs");
const ours = {};
for (const b of JSON.parse(fs.readFileSync(process.argv[2], "utf8")).benchmarks) {
  const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
  ours[b.name.split("/")[0]] = b.real_time * scale;
}
const reference = JSON.parse(process.argv[3]);
const goals = { parse: 5, format_text_args: 3, format_number_args: 3, format_plural: 3 };
console.log("benchmark              ours (ns/op)   reference (ns/op)   ratio   goal");
for (const name of Object.keys(goals)) {
  const ratio = reference[name] / ours[name];
  console.log(
    name.padEnd(22) + ours[name].toFixed(0).padStart(12) + reference[name].toFixed(0).padStart(20) +
    (ratio.toFixed(1) + "x").padStart(8) + ("  >= " + goals[name] + "x " + (ratio >= goals[name] ? "met" : "NOT met")));
}
console.log("facade_get (Localization::get, main-reconnecting-as-attempt): " + ours.facade_get.toFixed(0) + " ns/op");
JS
