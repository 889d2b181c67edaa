#!/usr/bin/env bash
# Whole catalogues of an ISO 9660 image read straight from the image file, against
# `isoinfo -l -R` over the same image: a 700 MB disc of 20,000 files (the 2,000-directory tree
# of catalog_bench.sh, ten files of 35,000 bytes in each directory, made sparse before the
# image is made), with Rock Ridge and Joliet names. Each figure is the median of several
# rounds, the two taking turns within each round; every run is checked (a failed run, or a
# catalog or listing without one line per file, stops the benchmark instead of giving a time).
#
# The goal: a whole catalogue in at most 1.5 x the time of `isoinfo -l -R`. A build whose drive
# letters do not take a disc image yet gives the isoinfo figures alone and says so.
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

work=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-iso-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC

# Files in every directory named on standard input: $1 files named "$2 N.dat" of $3 bytes,
# sparse.
fill() {
  while IFS= read -r -d '' dir; do
    for ((n = 1; n <= $1; n++)); do printf '%s/%s %d.dat\0' "$dir" "$2" "$n"; done
  done | xargs -0 truncate -s "$3"
}

tree="$work/tree"
for ((t = 0; t < 40; t++)); do
  mkdir -p "$tree/Top Folder $t"
  (cd "$tree/Top Folder $t" && seq -f 'Sub%g' 0 48 | xargs mkdir)
done
find "$tree" -mindepth 1 -type d -print0 | fill 10 "Document number" 35000
files=$(find "$tree" -type f | wc -l)
image="$work/disc.iso"
genisoimage -quiet -R -J -V BENCH -o "$image" "$tree"
rm -rf "$tree"
echo "disc: $((files)) files, $(($(stat -c %s "$image") / 1000000)) MB"

mkdir -p "$work/run"
printf 'annBench\n n' >"$work/keys"

# Runs one way over the image and leaves its seconds in $seconds; stops the benchmark when the
# run fails or does not give one line per file.
seconds=0
run_once() {
  local way=$1 start end status=0 entries
  rm -f "$work/run/"*
  cd "$work/run"
  start=$EPOCHREALTIME
  case $way in
    isoinfo) isoinfo -l -R -i "$image" >"$work/run/out" 2>&1 || status=$? ;;
    qxcat) env -u COMSPEC -u QXCMD_LABEL_A QXCMD_DRIVE_A="$image" "$qxcat" \
      <"$work/keys" >/dev/null 2>&1 || status=$? ;;
  esac
  end=$EPOCHREALTIME
  cd "$work"
  if ((status != 0)); then
    echo "error: $way failed with status $status" >&2
    exit 1
  fi
  case $way in
    isoinfo) entries=$(grep -c '^-' "$work/run/out" || true) ;;
    qxcat) entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}' \
      "$work/run/Catalog.txt" || true) ;;
  esac
  if ((entries != files)); then
    echo "error: $way gave $entries entries, not $files" >&2
    exit 1
  fi
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

# Whether this build's drive A takes a disc image: one catalogue, as a trial.
ways=(isoinfo qxcat)
if ! (run_once qxcat) 2>"$work/trial"; then
  echo "qxcat: skipped, drive A does not take a disc image in this build ($(head -1 "$work/trial"))"
  ways=(isoinfo)
fi

declare -A times
for ((round = 1; round <= rounds; round++)); do
  for way in "${ways[@]}"; do
    run_once "$way"
    times[$way]+="$seconds "
  done
  echo "round $round of $rounds done" >&2
done

median() { tr ' ' '\n' | awk NF | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

echo
printf '%-8s %9s %10s %s\n' way seconds "x isoinfo" runs
isoinfo_s=$(median <<<"${times[isoinfo]}")
for way in "${ways[@]}"; do
  s=$(median <<<"${times[$way]}")
  n=$(wc -w <<<"${times[$way]}")
  ratio=$(awk -v a="$s" -v b="$isoinfo_s" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s %9s %10s %s\n' "$way" "$s" "$ratio" "$n"
done
echo
echo "goal: qxcat <= 1.5 x isoinfo -l -R"
