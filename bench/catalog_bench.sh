#!/usr/bin/env bash
# Catalogues a generated tree of 2,000 directories and 20,000 files in batch mode and
# prints, from one run: qxcat's time, `find -ls` and `ls -lR` over the same tree, and the
# floor of the design (the interpreter started once per directory on an empty one); then
# qxcat's time over 500 directories with and without 50,000 other files in the working
# directory. Then the peak memory of qxcat over that tree and of qxcmd over a directory of
# 100,000 entries.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
if [[ ! -x /usr/bin/time ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time
  else
    echo "The Debian package 'time' is needed for the memory figures." >&2
    exit 1
  fi
fi
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
ninja -C "$build" qxcat qxcmd qx_spawn_floor >/dev/null
qxcat="$build/src/run/qxcat"
qxcmd="$build/src/qxcmd/qxcmd"

work=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
# 40 top directories, each with 49 subdirectories: 40 + 40 * 49 = 2,000 directories,
# and 10 files in each of them: 20,000 files.
for ((t = 0; t < 40; t++)); do
  for ((s = 0; s < 49; s++)); do
    mkdir -p "$tree/Top Folder $t/Sub$s"
  done
done
while IFS= read -r -d '' dir; do
  for ((f = 0; f < 10; f++)); do
    : >"$dir/Document number $f.txt"
  done
done < <(find "$tree" -mindepth 1 -type d -print0)
dirs=$(find "$tree" -mindepth 1 -type d | wc -l)
files=$(find "$tree" -type f | wc -l)
echo "tree: $dirs directories, $files files"

seconds() { # runs a command and prints its wall time in seconds
  local start end ns
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  ns=$((end - start))
  printf '%d.%03d\n' $((ns / 1000000000)) $((ns / 1000000 % 1000))
}

mkdir -p "$work/run" "$work/empty"
cd "$work/run"
export COMSPEC="$qxcmd" QXCMD_DRIVE_A="$tree" QXCMD_LABEL_A=BENCH
catalog() { printf 'annBench\n n' | "$qxcat"; }
qxcat_time=$(seconds catalog)
find_time=$(seconds find "$tree" -ls)
ls_time=$(seconds ls -lR "$tree")
floor_time=$(QXCMD_DRIVE_A="$work/empty" "$build/bench/qx_spawn_floor" "$qxcmd" "$dirs" \
  'DIR A:\ > ~~~.1')
entries=$(grep -c '' "$work/run/Catalog.txt" || true)
echo "qxcat: ${qxcat_time} s (catalog of $entries lines)"
echo "find -ls: ${find_time} s"
echo "ls -lR: ${ls_time} s"
echo "floor (qxcmd started $dirs times): ${floor_time} s"
echo "goal: qxcat <= 1.5 x (floor + find -ls) = $(awk "BEGIN { printf \"%.3f\", 1.5 * ($floor_time + $find_time) }") s"

# Other files in the working directory: each listing file is found by its exact name, so
# 50,000 unrelated files there cost a few directory reads per disk, not one per directory.
wide="$work/wide"
for ((d = 0; d < 500; d++)); do
  mkdir -p "$wide/D$d"
  : >"$wide/D$d/F.TXT"
done
mkdir -p "$work/clear" "$work/crowded"
(cd "$work/crowded" && seq -f 'unrelated %06g.dat' 1 50000 | xargs -d '\n' touch)
clear_time=$(cd "$work/clear" && QXCMD_DRIVE_A="$wide" seconds catalog)
crowded_time=$(cd "$work/crowded" && QXCMD_DRIVE_A="$wide" seconds catalog)
echo "qxcat over 500 directories: ${clear_time} s; with 50,000 other files in the working directory: ${crowded_time} s (goal below 2 x ${clear_time})"

# Peak memory.
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
big="$work/big"
mkdir -p "$big"
(cd "$big" && seq -f 'entry with a long name %06g.data' 1 100000 | xargs -d '\n' touch)
qxcat_kib=$(printf 'annBench\n n' | peak "$qxcat")
qxcmd_kib=$(QXCMD_DRIVE_A="$big" peak "$qxcmd" /C 'DIR A:\ > ~~~.big')
echo "peak memory qxcat (tree): ${qxcat_kib} KiB (goal below 16384)"
echo "peak memory qxcmd (100,000 entries): ${qxcmd_kib} KiB (goal below 8192)"
