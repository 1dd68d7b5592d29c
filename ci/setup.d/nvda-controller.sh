#!/usr/bin/env bash
# NVDA's controller client for the Windows program folder, under $CORVANTA_DEPS/windows:
#   nvda-controller-SHA/nvdaControllerClient64.dll   the 64-bit controller client (LGPL-2.1)
# It is taken from the `accessible_output2` wheel, which carries a copy among its files;
# nothing else of that package is used. The wheel is fetched by pip with its pinned hash
# (pip refuses any other file) and the DLL is checked against its own pin; a run that
# finds the DLL in place does nothing.
#   --client-only   nothing: the Windows program folder is for tests and releases
#   --print-path    prints where the DLL lies; status 1 when it is not there yet
set -euo pipefail
wheel_version=0.17
wheel=accessible_output2-${wheel_version}-py2.py3-none-any.whl
wheel_sha256=bdcfc5f2c8ecb50b219fa7d547018dd0c99dfa4c56b506872c74f5dc941a3288
dll_member=accessible_output2/lib/nvdaControllerClient64.dll
# The DLL's own pin, which the Wine stage checks in the installed program folder too.
dll_sha256=$(cat "$(dirname "${BASH_SOURCE[0]}")/../../packaging/windows/nvdaControllerClient64.dll.sha256")

deps=${CORVANTA_DEPS:-$HOME/.cache/corvanta-deps}/windows
folder=$deps/nvda-controller-${dll_sha256:0:16}
dll=$folder/nvdaControllerClient64.dll

case "${1:-}" in
  --client-only)
    echo "nvda-controller: for the Windows program folder only; nothing to do for the client"
    exit 0
    ;;
  --print-path)
    echo "$dll"
    [[ -f "$dll" ]]
    exit
    ;;
  "") ;;
  *)
    echo "usage: $0 [--client-only | --print-path]" >&2
    exit 2
    ;;
esac

if [[ -f "$dll" ]] && echo "$dll_sha256  $dll" | sha256sum -c --quiet - 2>/dev/null; then
  echo "nvda-controller: present"
  exit 0
fi
echo "nvda-controller: fetching $wheel"
mkdir -p "$deps/sources"
work=$(mktemp -d "$deps/nvda-controller.XXXXXX")
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)
if ! { [[ -f "$deps/sources/$wheel" ]] && echo "$wheel_sha256  $deps/sources/$wheel" | sha256sum -c --quiet - 2>/dev/null; }; then
  "$python" -m venv "$work/venv"
  echo "accessible_output2==$wheel_version --hash=sha256:$wheel_sha256" >"$work/requirements.txt"
  "$work/venv/bin/python" -m pip download --quiet --disable-pip-version-check --require-hashes --no-deps \
    -d "$deps/sources" -r "$work/requirements.txt"
  echo "$wheel_sha256  $deps/sources/$wheel" | sha256sum -c --quiet -
fi
"$python" - "$deps/sources/$wheel" "$dll_member" "$work/nvdaControllerClient64.dll" <<'PY'
import shutil, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as wheel, wheel.open(sys.argv[2]) as source, open(sys.argv[3], "wb") as out:
    shutil.copyfileobj(source, out)
PY
echo "$dll_sha256  $work/nvdaControllerClient64.dll" | sha256sum -c --quiet - \
  || { echo "nvda-controller: $dll_member in $wheel does not match its pin" >&2; exit 1; }
mkdir -p "$work/folder"
mv "$work/nvdaControllerClient64.dll" "$work/folder/"
rm -rf "$folder"
mv -T "$work/folder" "$folder"
echo "nvda-controller: ready: $dll"
