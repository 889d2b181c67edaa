#!/usr/bin/env bash
# Whole catalogues of FAT images read straight from the image file, against `mdir -/ -a` over
# the same image: a FAT32 image holding a copy of the 2,000-directory, 20,000-file tree, and a
# full 1.44 MB floppy. Each figure is the median of several rounds, the two taking turns
# within each round; every run is checked (a failed run, or a catalog or listing without one
# line per file, stops the benchmark instead of giving a time).
#
# The goal: a whole catalogue in at most 1.5 x the time of `mdir -/ -a` on the FAT32 image,
# and the floppy at once. A build whose drive letters do not take an image yet gives the mdir
# figures alone and says so.
#
# QX_BENCH_ROUNDS (5) sets the rounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
rounds=${QX_BENCH_ROUNDS:-5}

build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
ninja -C "$build" -j8 qxcat qxcmd >/dev/null
qxcat="$build/src/run/qxcat"

work=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-fat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8

# Files in every directory named on standard input: $1 files named "$2 N.txt", each holding
# its own name.
fill() {
  while IFS= read -r -d '' dir; do
    for ((n = 1; n <= $1; n++)); do printf '%s/%s %d.txt\0' "$dir" "$2" "$n"; done
  done | xargs -0 touch
}

# The 2,000-directory tree of catalog_bench.sh: 40 top directories of 49 subdirectories, ten
# files in each directory.
tree="$work/tree2k"
for ((t = 0; t < 40; t++)); do
  mkdir -p "$tree/Top Folder $t"
  (cd "$tree/Top Folder $t" && seq -f 'Sub%g' 0 48 | xargs mkdir)
done
find "$tree" -mindepth 1 -type d -print0 | fill 10 "Document number"
declare -A image_files
fat32="$work/fat32.img"
mkfs.fat -F 32 -n BENCH -C "$fat32" $((256 * 1024)) >/dev/null
mcopy -s -i "$fat32" "$tree"/* ::/
image_files[fat32]=20000

# A 1.44 MB floppy filled to the brim: 16 folders of 10 files of 8 KiB, and files of 8 KiB in
# the root until the disk is full.
floppy_tree="$work/floppy"
mkdir -p "$floppy_tree"
for ((d = 1; d <= 16; d++)); do
  mkdir -p "$floppy_tree/Folder $d"
  for ((n = 1; n <= 10; n++)); do head -c 8192 /dev/zero >"$floppy_tree/Folder $d/File $n.dat"; done
done
floppy="$work/floppy.img"
mformat -C -f 1440 -v FLOPPY -i "$floppy" ::
mcopy -s -i "$floppy" "$floppy_tree"/* ::/
count=160
while head -c 8192 /dev/zero >"$work/extra.dat" &&
  mcopy -i "$floppy" "$work/extra.dat" "::/EXTRA$count.DAT" 2>/dev/null; do
  count=$((count + 1))
done
image_files[floppy]=$count
echo "fat32: 2,000 directories, ${image_files[fat32]} files; floppy: ${image_files[floppy]} files"

mkdir -p "$work/run"
printf 'annBench\n n' >"$work/keys"

# Runs one way over one image and leaves its seconds in $seconds; stops the benchmark when the
# run fails or does not give one line per file.
seconds=0
run_once() {
  local way=$1 image=$2 start end status=0 entries
  rm -f "$work/run/"*
  cd "$work/run"
  start=$EPOCHREALTIME
  case $way in
    mdir) mdir -/ -a -i "$work/$image.img" :: >"$work/run/out" 2>&1 || status=$? ;;
    qxcat) env -u COMSPEC -u QXCMD_LABEL_A QXCMD_DRIVE_A="$work/$image.img" "$qxcat" \
      <"$work/keys" >/dev/null 2>&1 || status=$? ;;
  esac
  end=$EPOCHREALTIME
  cd "$work"
  if ((status != 0)); then
    echo "error: $way over $image failed with status $status" >&2
    exit 1
  fi
  case $way in
    mdir) entries=$(grep -cE '^[^ ].* [0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} ' "$work/run/out" || true) ;;
    qxcat) entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}' \
      "$work/run/Catalog.txt" || true) ;;
  esac
  if ((entries != image_files[$image])); then
    echo "error: $way over $image gave $entries entries, not ${image_files[$image]}" >&2
    exit 1
  fi
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

# Whether this build's drive A takes an image: one catalogue of the floppy, as a trial.
ways=(mdir qxcat)
if ! (run_once qxcat floppy) 2>"$work/trial"; then
  echo "qxcat: skipped, drive A does not take a FAT image in this build ($(head -1 "$work/trial"))"
  ways=(mdir)
fi

declare -A times
for ((round = 1; round <= rounds; round++)); do
  for image in fat32 floppy; do
    for way in "${ways[@]}"; do
      run_once "$way" "$image"
      times[$image:$way]+="$seconds "
    done
  done
  echo "round $round of $rounds done" >&2
done

median() { tr ' ' '\n' | awk NF | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

echo
printf '%-7s %-6s %9s %8s %s\n' image way seconds "x mdir" runs
for image in fat32 floppy; do
  mdir_s=$(median <<<"${times[$image:mdir]}")
  for way in "${ways[@]}"; do
    s=$(median <<<"${times[$image:$way]}")
    n=$(wc -w <<<"${times[$image:$way]}")
    ratio=$(awk -v a="$s" -v b="$mdir_s" 'BEGIN { printf "%.2f", a / b }')
    printf '%-7s %-6s %9s %8s %s\n' "$image" "$way" "$s" "$ratio" "$n"
  done
done
echo
echo "goal: qxcat <= 1.5 x mdir on fat32; the floppy at once"
