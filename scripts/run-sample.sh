#!/usr/bin/env bash
# Builds the programs and starts qxcat on the sample disk that ships in examples/, with
# drive A standing for it and the interpreter built into qxcat listing it. The catalog lands
# in a scratch working directory, whose path is printed at the end. Only what building and
# running need is installed, not the tests' tools.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh" build

build="$top/build/sample"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF
ninja -C "$build" qxcat qxcmd

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-sample.XXXXXX")
cd "$scratch"
status=0
QXCMD_LABEL_A=SAMPLE QXCMD_DRIVE_A="$top/examples/sample-disk" \
  env -u COMSPEC "$build/src/run/qxcat" || status=$?
echo "Working directory: $scratch"
[[ -f Catalog.txt ]] && echo "Catalog: $scratch/Catalog.txt"
exit "$status"
