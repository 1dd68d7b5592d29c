#!/usr/bin/env bash
# The reference JavaScript Fluent implementations (@fluent/syntax, @fluent/bundle),
# the peers of the localization benchmark. Pinned versions, each tarball checked
# against its sha256 before it is installed; neither package has dependencies.
# The client needs neither: with --client-only (what ./run passes) nothing is fetched.
set -euo pipefail
[[ "${1:-}" == "--client-only" ]] && exit 0

DEST="${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/fluent-js"
PACKAGES=(
  "@fluent/syntax 0.19.0 fluent-syntax-0.19.0.tgz 342f4ba1aa0b5da306cfd513c41bc4a24ab07d8cd1fe25ae0ade80c1dff41f04"
  "@fluent/bundle 0.19.1 fluent-bundle-0.19.1.tgz 8af8e91a347fa98a9f2469cab95096ac113eff165c82231033a0f98e10d49a2c"
)
STAMP="$DEST/.installed"
WANTED="$(printf '%s\n' "${PACKAGES[@]}")"

if [[ -f "$STAMP" && "$(cat "$STAMP")" == "$WANTED" && -d "$DEST/node_modules/@fluent/bundle" ]]; then
  exit 0
fi

command -v npm >/dev/null || { echo "fluent-js: npm is not installed" >&2; exit 1; }
mkdir -p "$DEST/tarballs"
tarballs=()
for entry in "${PACKAGES[@]}"; do
  read -r name version file sha <<<"$entry"
  path="$DEST/tarballs/$file"
  if [[ ! -f "$path" ]] || ! echo "$sha  $path" | sha256sum -c --quiet - 2>/dev/null; then
    rm -f "$path"
    (cd "$DEST/tarballs" && npm pack "$name@$version" --silent >/dev/null)
  fi
  if ! echo "$sha  $path" | sha256sum -c --quiet -; then
    echo "fluent-js: $file does not match its pinned sha256" >&2
    rm -f "$path"
    exit 1
  fi
  tarballs+=("$path")
done

rm -rf "$DEST/node_modules" "$DEST/package.json" "$DEST/package-lock.json"
echo '{"name": "corvanta-fluent-js", "private": true}' >"$DEST/package.json"
npm install --prefix "$DEST" --ignore-scripts --no-audit --no-fund --silent "${tarballs[@]}"
echo "$WANTED" >"$STAMP"
echo "fluent-js: installed in $DEST"
