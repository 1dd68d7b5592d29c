#!/usr/bin/env bash
# Pinned LiveKit downloads for voice chat, under $CORVANTA_DEPS/livekit:
#   lib/liblivekit_ffi.so   the LiveKit client core, taken from the `livekit` wheel
#   livekit.desc            its protocol as a FileDescriptorSet (the build runs protoc on it)
#   venv/                   Python with the `livekit` SDK: the second participant of the tests
#   bin/server              the LiveKit server, built from the Go module proxy
# Every download is checked against a pinned sha256; a run that finds everything in
# place (stamp file of this exact pin set) does nothing.
# With --client-only (what ./run passes) only the first two are made: the venv gets just
# protobuf, to read the descriptors, and neither the SDK's other wheels nor the server
# are fetched.
set -euo pipefail
client_only=false
[[ "${1:-}" == "--client-only" ]] && client_only=true

livekit_version=1.3.0
livekit_wheel=livekit-${livekit_version}-py3-none-manylinux_2_28_x86_64.whl
livekit_wheel_sha256=dc369f687b8a7c21e233a622a3c3e333c7c7a44d094472d33a2a422f22137484
# The core inside that wheel; the client checks this hash again before loading it.
livekit_ffi_sha256=$(cat "$(dirname "$0")/../../client/voice/livekit_ffi.sha256")
server_module=github.com/livekit/livekit-server
server_version=v1.13.5
server_module_sum="h1:HWfxfKvi5k1czMVqLV/htGmPgEBhrqHMxpfyMvfhyVo="

deps=${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/livekit
stamp="$deps/.stamp"
want_stamp="livekit=$livekit_version/$livekit_wheel_sha256 ffi=$livekit_ffi_sha256 server=$server_version"
client_stamp="$deps/.stamp-client"
want_client_stamp="livekit=$livekit_version/$livekit_wheel_sha256 ffi=$livekit_ffi_sha256"
client_present() {
  [[ -f "$deps/lib/liblivekit_ffi.so" && -f "$deps/livekit.desc" ]] || return 1
  [[ -f "$client_stamp" && "$(cat "$client_stamp")" == "$want_client_stamp" ]] \
    || [[ -f "$stamp" && "$(cat "$stamp")" == "$want_stamp" ]]
}
if $client_only && client_present; then
  echo "livekit: the client's pinned downloads present"
  exit 0
fi
if [[ -f "$stamp" && "$(cat "$stamp")" == "$want_stamp" && -x "$deps/bin/server" \
      && -f "$deps/lib/liblivekit_ffi.so" && -f "$deps/livekit.desc" && -x "$deps/venv/bin/python" ]]; then
  echo "livekit: pinned downloads present"
  exit 0
fi
echo "livekit: fetching pinned downloads into $deps"
mkdir -p "$deps/wheels" "$deps/lib" "$deps/bin"
rm -f "$stamp" "$client_stamp"

python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)

# Wheels of the Python side, each pinned by hash (pip refuses any other file): protobuf
# reads the descriptors; the rest is the SDK of the tests' second participant.
reader_requirements="protobuf==7.37.1 --hash=sha256:bd78ca54d30a0569dafd4230d20891906145c06a98343e83bf71b186fca81417"
peer_requirements="aiofiles==25.1.0 --hash=sha256:abe311e527c862958650f9438e859c1fa7568a141b22abcd015e120e86a85695
numpy==2.4.6 --hash=sha256:89cd468399cfd2504718f0ba50e410dca55a170b61a02ad92bb18c8a65186e93
types-protobuf==7.37.0.20261218 --hash=sha256:cbf9833990e64b7a1127237ca5cdd64042d2abefcd6907e276ae1c24b0d09834"
livekit_requirement="livekit==$livekit_version --hash=sha256:$livekit_wheel_sha256"
requirements="$deps/requirements.txt"
downloads="$deps/downloads.txt"
if $client_only; then
  echo "$reader_requirements" >"$requirements"
  printf '%s\n%s\n' "$reader_requirements" "$livekit_requirement" >"$downloads"
else
  printf '%s\n%s\n%s\n' "$reader_requirements" "$peer_requirements" "$livekit_requirement" >"$requirements"
  cp "$requirements" "$downloads"
fi

if [[ ! -x "$deps/venv/bin/python" ]]; then
  "$python" -m venv "$deps/venv"
fi
# Every wheel is fetched into the cache against its pinned hash, then installed from there;
# the livekit wheel is fetched in either case (the core and its protocol come out of it)
# and installed only for the second participant.
pip_options=(--quiet --disable-pip-version-check --require-hashes --no-deps --only-binary=:all:)
"$deps/venv/bin/python" -m pip download "${pip_options[@]}" -d "$deps/wheels" -r "$downloads"
"$deps/venv/bin/python" -m pip install "${pip_options[@]}" --no-index --find-links "$deps/wheels" -r "$requirements"
wheel="$deps/wheels/$livekit_wheel"
echo "$livekit_wheel_sha256  $wheel" | sha256sum -c --quiet -

# The core library, out of the checked wheel.
extract=$(mktemp -d)
trap 'rm -rf "$extract"' EXIT
"$deps/venv/bin/python" - "$wheel" "$extract" <<'PY'
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extract("livekit/rtc/resources/liblivekit_ffi.so", sys.argv[2])
PY
echo "$livekit_ffi_sha256  $extract/livekit/rtc/resources/liblivekit_ffi.so" | sha256sum -c --quiet -
install -m 0644 "$extract/livekit/rtc/resources/liblivekit_ffi.so" "$deps/lib/liblivekit_ffi.so"

# The protocol of that core: every *_pb2 module's file descriptor, dependencies first.
# The modules are read straight from the wheel; their packages' own start-up code (which
# needs the SDK's other wheels) is skipped.
"$deps/venv/bin/python" - "$deps/livekit.desc.tmp" "$wheel" <<'PY'
import importlib, pkgutil, sys, types
from google.protobuf import descriptor_pb2
for package in ("livekit", "livekit.rtc", "livekit.rtc._proto"):
    module = types.ModuleType(package)
    module.__path__ = [sys.argv[2] + "/" + package.replace(".", "/")]
    sys.modules[package] = module
proto_package = sys.modules["livekit.rtc._proto"]
descriptor_set = descriptor_pb2.FileDescriptorSet()
seen = set()
def add(file_descriptor):
    if file_descriptor.name in seen:
        return
    for dependency in file_descriptor.dependencies:
        add(dependency)
    seen.add(file_descriptor.name)
    file_descriptor.CopyToProto(descriptor_set.file.add())
for module in sorted(pkgutil.iter_modules(proto_package.__path__), key=lambda m: m.name):
    if module.name.endswith("_pb2"):
        add(importlib.import_module("livekit.rtc._proto." + module.name).DESCRIPTOR)
with open(sys.argv[1], "wb") as out:
    out.write(descriptor_set.SerializeToString())
PY
mv "$deps/livekit.desc.tmp" "$deps/livekit.desc"

if $client_only; then
  echo "$want_client_stamp" >"$client_stamp"
  echo "livekit: the client's core and protocol ready"
  exit 0
fi

# The server for tests (loopback only, development keys).
if [[ ! -x "$deps/bin/server" ]] || ! "$deps/bin/server" --version 2>/dev/null | grep -q "${server_version#v}"; then
  # The module's own hash is checked too (its go.sum pins every dependency).
  sum=$(cd "$extract" && go mod download -json "$server_module@$server_version" | sed -n 's/^[[:space:]]*"Sum": "\(.*\)",$/\1/p')
  if [[ "$sum" != "$server_module_sum" ]]; then
    echo "livekit: $server_module@$server_version has hash '$sum', expected $server_module_sum" >&2
    exit 1
  fi
  (cd "$extract" && GOBIN="$deps/bin" GOFLAGS=-mod=mod go install "$server_module/cmd/server@$server_version")
fi

echo "$want_stamp" >"$stamp"
echo "$want_client_stamp" >"$client_stamp"
echo "livekit: ready"
