#!/usr/bin/env bash
# Whole catalogues in batch mode over generated trees, against `find -ls` and `ls -lR` over the
# same trees, all in one run: each figure is the median of several rounds, the programs taking
# turns within each round, and every run is checked (a failed run or a catalog of the wrong
# length stops the benchmark instead of giving a time).
#
# The ways qxcat is run:
#   built-in   without COMSPEC: the interpreter built into qxcat, listings in memory;
#   qxcmd      COMSPEC set to qxcmd (linked statically, as it ships): one process per directory;
#   dynamic    COMSPEC set to a qxcmd linked dynamically;
#   baseline   the qxcat and qxcmd of an earlier commit (QX_BENCH_BASELINE, by default
#              084d382), the spawn path as it was before, for the ratio "x baseline".
# Then, as root, the 2,000-directory tree on a loop-mounted labelled ext4 without
# QXCMD_LABEL_A, as a real stick is; and the peak memory of qxcat (built-in) and of qxcmd,
# each measured alone, since a parent's figure includes its children.
#
# QX_BENCH_ROUNDS (5) sets the rounds. The spawn paths take minutes on the folder of 20,000
# subdirectories (every command reads the folder again), so there they run
# QX_BENCH_WIDE_ROUNDS (1) times, and the baseline not at all unless QX_BENCH_WIDE_BASELINE=1.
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
rounds=${QX_BENCH_ROUNDS:-5}
wide_rounds=${QX_BENCH_WIDE_ROUNDS:-1}
baseline_commit=${QX_BENCH_BASELINE:-084d382}

# The programs: this tree as it ships, its qxcmd linked dynamically, and the baseline commit's.
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
ninja -C "$build" -j8 qxcat qxcmd qx_spawn_floor >/dev/null
dynamic_build="$top/build/bench-dynamic"
cmake -S "$top" -B "$dynamic_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF \
  -DQX_STATIC_QXCMD=OFF >/dev/null
ninja -C "$dynamic_build" -j8 qxcmd >/dev/null
baseline_src="$top/build/bench-baseline-src"
baseline_build="$top/build/bench-baseline"
rm -rf "$baseline_src"
mkdir -p "$baseline_src"
git -C "$top" archive "$baseline_commit" | tar -x -C "$baseline_src"
cmake -S "$baseline_src" -B "$baseline_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQX_TESTS=OFF >/dev/null
ninja -C "$baseline_build" -j8 qxcat qxcmd >/dev/null
qxcat="$build/src/run/qxcat"
qxcmd="$build/src/qxcmd/qxcmd"
qxcmd_dynamic="$dynamic_build/src/qxcmd/qxcmd"
baseline_qxcat="$baseline_build/src/run/qxcat"
baseline_qxcmd="$baseline_build/src/qxcmd/qxcmd"
echo "qxcmd: $(stat -c %s "$qxcmd") bytes static, $(stat -c %s "$qxcmd_dynamic") dynamic;" \
  "baseline $baseline_commit"

work=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-bench.XXXXXX")
mounted=""
cleanup() {
  if [[ -n $mounted ]]; then umount "$mounted" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Files in every directory named on standard input: $1 empty files named "$2 N.txt".
fill() {
  while IFS= read -r -d '' dir; do
    for ((n = 1; n <= $1; n++)); do printf '%s/%s %d.txt\0' "$dir" "$2" "$n"; done
  done | xargs -0 touch
}

# The trees: name, then how many files they hold.
declare -A tree_files
# 40 top directories, each with 49 subdirectories: 2,000 directories, 10 files in each.
for ((t = 0; t < 40; t++)); do
  mkdir -p "$work/tree2k/Top Folder $t"
  (cd "$work/tree2k/Top Folder $t" && seq -f 'Sub%g' 0 48 | xargs mkdir)
done
find "$work/tree2k" -mindepth 1 -type d -print0 | fill 10 "Document number"
tree_files[tree2k]=20000
# 20 top directories of 50 subdirectories, 100 files in each subdirectory: 100,000 files.
for ((t = 0; t < 20; t++)); do
  mkdir -p "$work/tree100k/Project $t"
  (cd "$work/tree100k/Project $t" && seq -f 'Part %g' 1 50 | xargs -d '\n' mkdir)
done
find "$work/tree100k" -mindepth 2 -type d -print0 | fill 100 "photo"
tree_files[tree100k]=100000
# One folder of 4,000 and one of 20,000 subdirectories, one file in each.
for count in 4000 20000; do
  mkdir -p "$work/wide$count"
  (cd "$work/wide$count" && seq -f 'Folder number %05g' 1 "$count" | xargs -d '\n' mkdir)
  find "$work/wide$count" -mindepth 1 -type d -print0 | fill 1 "inside"
  tree_files[wide$count]=$count
done
# A chain of 200 directories, one file in each.
chain="$work/chain200"
for ((level = 1; level <= 200; level++)); do chain="$chain/d"; done
mkdir -p "$chain"
find "$work/chain200" -mindepth 1 -type d -print0 | fill 1 "file"
tree_files[chain200]=200
trees=(tree2k tree100k wide4000 wide20000 chain200)
# QX_BENCH_TREES names fewer of them, for a quick look.
if [[ -n ${QX_BENCH_TREES:-} ]]; then read -ra trees <<<"$QX_BENCH_TREES"; fi

mkdir -p "$work/run"
printf 'annBench\n n' >"$work/keys"

# The 2,000-directory tree on a loop-mounted ext4 labelled BENCH, as root.
if [[ $(id -u) -eq 0 ]] && truncate -s 96M "$work/stick.img" &&
  mkfs.ext4 -q -N 30000 -L BENCH "$work/stick.img" && mkdir -p "$work/stick" &&
  mount -o loop "$work/stick.img" "$work/stick"; then
  mounted="$work/stick"
  cp -a "$work/tree2k/." "$work/stick/"
  tree_files[stick]=20000
  trees+=(stick)
else
  echo "loop-mounted ext4: skipped (needs root and loop devices)"
fi

place_of() { if [[ $1 == stick ]]; then echo "$work/stick"; else echo "$work/$1"; fi; }
declare -A tree_dirs
for tree in "${trees[@]}"; do
  tree_dirs[$tree]=$(find "$(place_of "$tree")" -mindepth 1 -type d | wc -l)
  echo "$tree: ${tree_dirs[$tree]} directories, ${tree_files[$tree]} files"
done

# Runs one way over one tree and leaves its seconds in $seconds; stops the benchmark when the
# run fails, when its catalog does not hold one entry line per file, or when it has another
# number of lines than the first catalog of the tree.
declare -A catalog_lines
seconds=0
run_once() {
  local way=$1 tree=$2 place start end status=0 entries lines
  place=$(place_of "$tree")
  rm -f "$work/run/"*
  local -a label=(QXCMD_LABEL_A=BENCH)
  [[ $tree == stick ]] && label=(-u QXCMD_LABEL_A)
  cd "$work/run"
  start=$EPOCHREALTIME
  case $way in
    built-in) env -u COMSPEC "${label[@]}" QXCMD_DRIVE_A="$place" "$qxcat" <"$work/keys" \
      >/dev/null 2>&1 || status=$? ;;
    qxcmd) env "${label[@]}" COMSPEC="$qxcmd" QXCMD_DRIVE_A="$place" "$qxcat" <"$work/keys" \
      >/dev/null 2>&1 || status=$? ;;
    dynamic) env "${label[@]}" COMSPEC="$qxcmd_dynamic" QXCMD_DRIVE_A="$place" "$qxcat" \
      <"$work/keys" >/dev/null 2>&1 || status=$? ;;
    baseline) env "${label[@]}" COMSPEC="$baseline_qxcmd" QXCMD_DRIVE_A="$place" \
      "$baseline_qxcat" <"$work/keys" >/dev/null 2>&1 || status=$? ;;
    find) find "$place" -ls >"$work/run/out" 2>&1 || status=$? ;;
    ls) ls -lR "$place" >"$work/run/out" 2>&1 || status=$? ;;
  esac
  end=$EPOCHREALTIME
  cd "$work"
  if ((status != 0)); then
    echo "error: $way over $tree failed with status $status" >&2
    exit 1
  fi
  case $way in
    find) entries=$(($(grep -c '' "$work/run/out") - tree_dirs[$tree] - 1)) ;;
    ls) entries=$(grep -c '^-' "$work/run/out" || true) ;;
    *)
      entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}' "$work/run/Catalog.txt" || true)
      lines=$(grep -c '' "$work/run/Catalog.txt")
      if [[ -z ${catalog_lines[$tree]:-} ]]; then catalog_lines[$tree]=$lines; fi
      if ((lines != catalog_lines[$tree])); then
        echo "error: $way over $tree wrote $lines catalog lines, not ${catalog_lines[$tree]}" >&2
        exit 1
      fi
      ;;
  esac
  if ((entries != tree_files[$tree])); then
    echo "error: $way over $tree gave $entries entries, not ${tree_files[$tree]}" >&2
    exit 1
  fi
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

declare -A times
ways=(built-in qxcmd dynamic baseline find ls)
for ((round = 1; round <= rounds; round++)); do
  for tree in "${trees[@]}"; do
    for way in "${ways[@]}"; do
      if [[ $tree == wide20000 && $way =~ ^(qxcmd|dynamic|baseline)$ ]]; then
        ((round <= wide_rounds)) || continue
        [[ $way != baseline || ${QX_BENCH_WIDE_BASELINE:-0} == 1 ]] || continue
      fi
      run_once "$way" "$tree"
      times[$tree:$way]+="$seconds "
    done
  done
  echo "round $round of $rounds done" >&2
done

median() { tr ' ' '\n' | awk NF | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

echo
printf '%-10s %-9s %9s %8s %11s %s\n' tree way seconds "x find" "x baseline" runs
for tree in "${trees[@]}"; do
  find_s=$(median <<<"${times[$tree:find]}")
  base_s=$(median <<<"${times[$tree:baseline]:-}")
  for way in "${ways[@]}"; do
    [[ -n ${times[$tree:$way]:-} ]] || continue
    s=$(median <<<"${times[$tree:$way]}")
    n=$(wc -w <<<"${times[$tree:$way]}")
    ratio=$(awk -v a="$s" -v b="$find_s" 'BEGIN { printf "%.2f", a / b }')
    vs_base=""
    if [[ -n $base_s && $way =~ ^(qxcmd|dynamic|baseline)$ ]]; then
      vs_base=$(awk -v a="$s" -v b="$base_s" 'BEGIN { printf "%.2f", a / b }')
    fi
    printf '%-10s %-9s %9s %8s %11s %s\n' "$tree" "$way" "$s" "$ratio" "$vs_base" "$n"
  done
done

# The floor under a spawn path: qxcmd started once per directory of the 2,000-directory tree,
# each time on an empty directory, its listing file removed before, as qxcat removes it.
mkdir -p "$work/empty"
cd "$work/run"
for linking in static dynamic; do
  binary=$qxcmd
  [[ $linking == dynamic ]] && binary=$qxcmd_dynamic
  floor=$(QXCMD_DRIVE_A="$work/empty" "$build/bench/qx_spawn_floor" "$binary" 2000 \
    'DIR A:\ > ~~~.1' '~~~.1')
  echo "floor: qxcmd ($linking) started 2,000 times on an empty directory: $floor s"
done

# Other files in the working directory: each listing file is found by its exact name, so
# 50,000 unrelated files there cost a few directory reads per disk, not one per directory.
mkdir -p "$work/tree500" "$work/clear" "$work/crowded"
for ((d = 0; d < 500; d++)); do
  mkdir -p "$work/tree500/D$d"
  : >"$work/tree500/D$d/F.TXT"
done
(cd "$work/crowded" && seq -f 'unrelated %06g.dat' 1 50000 | xargs -d '\n' touch)
echo
for way in built-in qxcmd; do
  line="$way over 500 directories:"
  for folder in clear crowded; do
    cd "$work/$folder"
    rm -f Catalog.txt
    start=$EPOCHREALTIME
    if [[ $way == built-in ]]; then
      env -u COMSPEC QXCMD_DRIVE_A="$work/tree500" QXCMD_LABEL_A=BENCH "$qxcat" <"$work/keys" \
        >/dev/null
    else
      COMSPEC="$qxcmd" QXCMD_DRIVE_A="$work/tree500" QXCMD_LABEL_A=BENCH "$qxcat" \
        <"$work/keys" >/dev/null
    fi
    end=$EPOCHREALTIME
    line+=" $folder $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') s"
  done
  echo "$line (50,000 other files in the crowded working directory; goal below 2 x clear)"
done
cd "$work"

echo
echo "goals: built-in <= 1.0 x find on tree2k and tree100k, <= 2 x find on wide20000;"
echo "       qxcmd (spawn path) <= 0.70 x baseline on tree2k"

# Peak memory, each program alone: qxcat on the built-in path, and qxcmd listing one folder.
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
big="$work/big"
mkdir -p "$big"
(cd "$big" && seq -f 'entry with a long name %06g.data' 1 200000 | xargs -d '\n' touch)
echo
for tree in tree2k big; do
  rm -f "$work/run/"*
  kib=$(cd "$work/run" && env -u COMSPEC QXCMD_DRIVE_A="$(place_of "$tree")" QXCMD_LABEL_A=BENCH \
    /usr/bin/time -f '%M' "$qxcat" <"$work/keys" 2>&1 >/dev/null | tail -1)
  entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} ' "$work/run/Catalog.txt" || true)
  echo "peak memory qxcat built-in, $tree ($entries entries): $kib KiB (goal below 16384 for big)"
done
for linking in static dynamic; do
  binary=$qxcmd
  [[ $linking == dynamic ]] && binary=$qxcmd_dynamic
  kib=$(cd "$work/run" && QXCMD_DRIVE_A="$big" peak "$binary" /C 'DIR A:\ > ~~~.big')
  echo "peak memory qxcmd ($linking) alone, 200,000 entries: $kib KiB"
done
