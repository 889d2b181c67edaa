#!/usr/bin/env bash
# Whole catalogues in batch mode over generated trees, against `find -ls`, `ls -lR` and the two
# floors of bench/walk_floor.cpp over the same trees, all in one run: each figure is the median
# of several rounds, the programs taking turns within each round, and every run is checked (a
# failed run, a wrong count of entries, or a catalog whose bytes differ from the first catalog
# of the same tree stops the benchmark instead of giving a time).
#
# The ways each tree is gone through:
#   built-in   qxcat without COMSPEC: the interpreter built into qxcat, listings in memory;
#   qxcmd      COMSPEC set to qxcmd (linked statically, as it ships): one process per directory;
#   dynamic    COMSPEC set to a qxcmd linked dynamically;
#   baseline   the qxcat and qxcmd of an earlier commit (QX_BENCH_BASELINE, by default
#              084d382), the spawn path as it was before, for the ratio "x baseline";
#   find, ls   `find -ls` and `ls -lR`;
#   list       the floor: one getdents64 pass over each folder, one fstatat per entry;
#   write      the floor that also sorts each folder and writes an entry line per file.
# The trees: 2,000 folders of 10 files, 100,000 files in 1,000 folders, one folder of 4,000
# and one of 20,000 subfolders, a chain of 200 folders; as root also the 2,000-folder tree on a
# loop device holding a labelled ext4, the device itself named as the place and no
# QXCMD_LABEL_A, as a real stick is, and the 100,000 files on an ext4 image unmounted and
# mounted again (and the caches dropped, where that is allowed) before every run of every way,
# so that each starts cold; then 500 folders catalogued from a clear working folder and from
# one crowded with 50,000 other files. Last, the goals with today's ratios, the peak memory of
# qxcat (built-in) and, with the spawn paths, the floor under them and the peak memory of qxcmd.
#
# QX_BENCH_ROUNDS (5) sets the rounds. QX_BENCH_SPAWN=0 leaves out the spawn paths and the
# baseline (and their builds), so that the floor table takes a few minutes. The spawn paths take
# minutes on the folder of 20,000 subdirectories (every command reads the folder again), so
# there they run QX_BENCH_WIDE_ROUNDS (1) times, and the baseline not at all unless
# QX_BENCH_WIDE_BASELINE=1. QX_BENCH_TREES names fewer cases, for a quick look; QX_BENCH_CPUS
# pins every timed program to those processors (taskset -c), on a busy machine.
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
spawn=${QX_BENCH_SPAWN:-1}
baseline_commit=${QX_BENCH_BASELINE:-084d382}
pin=()
if [[ -n ${QX_BENCH_CPUS:-} ]]; then pin=(taskset -c "$QX_BENCH_CPUS"); fi

# The programs: this tree as it ships and, with the spawn paths, its qxcmd linked dynamically
# and the baseline commit's.
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
ninja -C "$build" -j8 qxcat qxcmd qx_spawn_floor qx_walk_floor >/dev/null
qxcat="$build/src/run/qxcat"
qxcmd="$build/src/qxcmd/qxcmd"
walk_floor="$build/bench/qx_walk_floor"
if [[ $spawn != 0 ]]; then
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
  qxcmd_dynamic="$dynamic_build/src/qxcmd/qxcmd"
  baseline_qxcat="$baseline_build/src/run/qxcat"
  baseline_qxcmd="$baseline_build/src/qxcmd/qxcmd"
  echo "qxcmd: $(stat -c %s "$qxcmd") bytes static, $(stat -c %s "$qxcmd_dynamic") dynamic;" \
    "baseline $baseline_commit"
fi
echo "commit $(git -C "$top" rev-parse --short HEAD); $(nproc) processors; load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the start"

work=$(mktemp -d "${TMPDIR:-/tmp}/qxcat-bench.XXXXXX")
mounts=()
loops=()
cleanup() {
  local target
  for target in "${mounts[@]}"; do
    if mountpoint -q "$target"; then umount "$target" || true; fi
  done
  for target in "${loops[@]}"; do losetup -d "$target" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Files in every directory named on standard input: $1 empty files named "$2 N.txt".
fill() {
  while IFS= read -r -d '' dir; do
    for ((n = 1; n <= $1; n++)); do printf '%s/%s %d.txt\0' "$dir" "$2" "$n"; done
  done | xargs -0 touch
}

# Each case: the place drive A stands for, the folder the other ways walk, the files there,
# the working folder, the label variable ("" to leave it unset) and the tree whose catalog
# every run must match byte for byte.
declare -A place walked files workdir label same_as cold
add_case() {
  place[$1]=$2
  walked[$1]=$3
  files[$1]=$4
  workdir[$1]=${5:-$work/run}
  label[$1]=${6-BENCH}
  same_as[$1]=${7:-$1}
}
# 40 top directories, each with 49 subdirectories: 2,000 directories, 10 files in each.
for ((t = 0; t < 40; t++)); do
  mkdir -p "$work/tree2k/Top Folder $t"
  (cd "$work/tree2k/Top Folder $t" && seq -f 'Sub%g' 0 48 | xargs mkdir)
done
find "$work/tree2k" -mindepth 1 -type d -print0 | fill 10 "Document number"
add_case tree2k "$work/tree2k" "$work/tree2k" 20000
# 20 top directories of 50 subdirectories, 100 files in each subdirectory: 100,000 files.
for ((t = 0; t < 20; t++)); do
  mkdir -p "$work/tree100k/Project $t"
  (cd "$work/tree100k/Project $t" && seq -f 'Part %g' 1 50 | xargs -d '\n' mkdir)
done
find "$work/tree100k" -mindepth 2 -type d -print0 | fill 100 "photo"
add_case tree100k "$work/tree100k" "$work/tree100k" 100000
# One folder of 4,000 and one of 20,000 subdirectories, one file in each.
for count in 4000 20000; do
  mkdir -p "$work/wide$count"
  (cd "$work/wide$count" && seq -f 'Folder number %05g' 1 "$count" | xargs -d '\n' mkdir)
  find "$work/wide$count" -mindepth 1 -type d -print0 | fill 1 "inside"
  add_case "wide$count" "$work/wide$count" "$work/wide$count" "$count"
done
# A chain of 200 directories, one file in each.
chain="$work/chain200"
for ((level = 1; level <= 200; level++)); do chain="$chain/d"; done
mkdir -p "$chain"
find "$work/chain200" -mindepth 1 -type d -print0 | fill 1 "file"
add_case chain200 "$work/chain200" "$work/chain200" 200
cases=(tree2k tree100k wide4000 wide20000 chain200)

# An ext4 image on a loop device of its own, labelled $2, holding a copy of the tree $3, mounted
# at $work/mnt/$1; leaves the device in $device. Every inode table is written at once, so that
# no background initialisation runs during the timed runs.
device=""
make_image() {
  local image="$work/$1.img"
  truncate -s "$4" "$image"
  mkfs.ext4 -q -N "$5" -L "$2" -E lazy_itable_init=0,lazy_journal_init=0 "$image"
  device=$(losetup -f --show "$image")
  loops+=("$device")
  mkdir -p "$work/mnt/$1"
  mount "$device" "$work/mnt/$1"
  mounts+=("$work/mnt/$1")
  cp -a "$3/." "$work/mnt/$1/"
  sync
}
declare -A device_of
drop_caches=0
if [[ $(id -u) -eq 0 ]] && losetup -f >/dev/null 2>&1; then
  make_image device BENCH "$work/tree2k" 96M 30000
  add_case device "$device" "$work/mnt/device" 20000 "$work/run" ""
  make_image cold COLD "$work/tree100k" 256M 120000
  device_of[cold]=$device
  add_case cold "$work/mnt/cold" "$work/mnt/cold" 100000 "$work/run" COLD
  cold[cold]=1
  if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then drop_caches=1; fi
  cases+=(device cold)
  echo "cold: the image is unmounted and mounted again before every run;" \
    "$( ((drop_caches)) && echo "the caches are dropped too" || echo "the caches may not be dropped here")"
else
  echo "labelled ext4 device and cold ext4 image: skipped (they need root and loop devices)"
fi

# Other files in the working folder: 500 folders catalogued from a clear working folder and
# from one holding 50,000 unrelated files; both catalogs must be the same.
mkdir -p "$work/tree500" "$work/clear" "$work/crowded"
for ((d = 0; d < 500; d++)); do
  mkdir -p "$work/tree500/D$d"
  : >"$work/tree500/D$d/F.TXT"
done
(cd "$work/crowded" && seq -f 'unrelated %06g.dat' 1 50000 | xargs -d '\n' touch)
add_case clear "$work/tree500" "$work/tree500" 500 "$work/clear" BENCH clear
add_case crowded "$work/tree500" "$work/tree500" 500 "$work/crowded" BENCH clear
cases+=(clear crowded)
if [[ -n ${QX_BENCH_TREES:-} ]]; then read -ra cases <<<"$QX_BENCH_TREES"; fi

mkdir -p "$work/run" "$work/first"
printf 'annBench\n n' >"$work/keys"
declare -A case_dirs
for c in "${cases[@]}"; do
  case_dirs[$c]=$(find "${walked[$c]}" -mindepth 1 -type d | wc -l)
  echo "$c: ${case_dirs[$c]} directories, ${files[$c]} files, drive A is ${place[$c]}"
done

# Unmounts a cold case's image, drops the caches where allowed, and mounts it again.
remount() {
  umount "${walked[$1]}"
  if ((drop_caches)); then sync && echo 3 >/proc/sys/vm/drop_caches; fi
  mount "${device_of[$1]}" "${walked[$1]}"
}

# Stops the benchmark when the file $2 differs from the first one kept under the name $1.
same_bytes() {
  local first="$work/first/$1"
  if [[ ! -e $first ]]; then
    cp "$2" "$first"
  elif ! cmp -s "$first" "$2"; then
    echo "error: $3 wrote other bytes than the first run ($(cmp "$first" "$2" | head -1))" >&2
    exit 1
  fi
}

# Runs one way over one case and leaves its seconds in $seconds; stops the benchmark when the
# run fails, when it met another number of files than the tree holds, or when its catalog (or
# the write floor's lines) differs from the first one of the same tree.
seconds=0
run_once() {
  local way=$1 c=$2 start end status=0 entries dir=${workdir[$2]}
  rm -f "$dir/Catalog.txt" "$dir/out" "$dir/"~*
  if [[ -n ${cold[$c]:-} ]]; then remount "$c"; fi
  # The variables are set in this shell, not through env(1): the time is qxcat's alone, with
  # no other program started before it.
  unset COMSPEC QXCMD_LABEL_A
  export QXCMD_DRIVE_A=${place[$c]}
  [[ -z ${label[$c]} ]] || export QXCMD_LABEL_A=${label[$c]}
  cd "$dir"
  start=$EPOCHREALTIME
  case $way in
    built-in) "${pin[@]}" "$qxcat" <"$work/keys" >/dev/null 2>&1 || status=$? ;;
    qxcmd) COMSPEC="$qxcmd" "${pin[@]}" "$qxcat" <"$work/keys" >/dev/null 2>&1 || status=$? ;;
    dynamic) COMSPEC="$qxcmd_dynamic" "${pin[@]}" "$qxcat" <"$work/keys" >/dev/null 2>&1 ||
      status=$? ;;
    baseline) COMSPEC="$baseline_qxcmd" "${pin[@]}" "$baseline_qxcat" <"$work/keys" \
      >/dev/null 2>&1 || status=$? ;;
    find) "${pin[@]}" find "${walked[$c]}" -ls >out 2>&1 || status=$? ;;
    ls) "${pin[@]}" ls -lR "${walked[$c]}" >out 2>&1 || status=$? ;;
    list) "${pin[@]}" "$walk_floor" list "${walked[$c]}" >count 2>&1 || status=$? ;;
    write) "${pin[@]}" "$walk_floor" write "${walked[$c]}" out >count 2>&1 || status=$? ;;
  esac
  end=$EPOCHREALTIME
  cd "$work"
  if ((status != 0)); then
    echo "error: $way over $c failed with status $status" >&2
    exit 1
  fi
  case $way in
    find) entries=$(($(grep -c '' "$dir/out") - case_dirs[$c] - 1)) ;;
    ls) entries=$(grep -c '^-' "$dir/out" || true) ;;
    list | write)
      entries=$(cut -d' ' -f1 "$dir/count")
      [[ $way == list ]] || same_bytes "${same_as[$c]}.lines" "$dir/out" "$way over $c"
      ;;
    *)
      entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}' "$dir/Catalog.txt" || true)
      # The baseline may lay its catalog out otherwise; it is held to its own first catalog.
      local key=${same_as[$c]}
      [[ $way == baseline ]] && key+=.baseline
      same_bytes "$key" "$dir/Catalog.txt" "$way over $c"
      ;;
  esac
  if ((entries != files[$c])); then
    echo "error: $way over $c gave $entries entries, not ${files[$c]}" >&2
    exit 1
  fi
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

declare -A times
mkdir -p "$work/empty-tree"
programs_read=()
if [[ $spawn != 0 ]]; then programs_read=("$qxcmd" "$qxcmd_dynamic" "$baseline_qxcat" "$baseline_qxcmd"); fi
ways=(built-in find ls list write)
if [[ $spawn != 0 ]]; then ways=(built-in qxcmd dynamic baseline find ls list write); fi
for ((round = 1; round <= rounds; round++)); do
  for c in "${cases[@]}"; do
    # The cold runs drop every cache, so each warm case is first walked once, untimed, with its
    # working folder, and the programs themselves are read in again: else the warm cases after
    # a cold one would time the reading of qxcat's binary from the disk, of find's and ls's, and
    # of a crowded working folder's index.
    if [[ -z ${cold[$c]:-} ]]; then
      "$walk_floor" list "${walked[$c]}" >/dev/null
      "$walk_floor" list "${workdir[$c]}" >/dev/null
      cat "$qxcat" "${programs_read[@]}" >/dev/null
      find "$work/empty-tree" -ls >/dev/null
      ls -lR "$work/empty-tree" >/dev/null
    fi
    for way in "${ways[@]}"; do
      if [[ $way =~ ^(qxcmd|dynamic|baseline)$ ]]; then
        # A cold run of the spawn paths tells nothing the built-in one does not.
        [[ -z ${cold[$c]:-} ]] || continue
        if [[ $c == wide20000 ]]; then
          ((round <= wide_rounds)) || continue
          [[ $way != baseline || ${QX_BENCH_WIDE_BASELINE:-0} == 1 ]] || continue
        fi
      fi
      run_once "$way" "$c"
      times[$c:$way]+="$seconds "
    done
  done
  echo "round $round of $rounds done" >&2
done

median() { tr ' ' '\n' | awk NF | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
declare -A med
for key in "${!times[@]}"; do med[$key]=$(median <<<"${times[$key]}"); done

echo
printf '%-9s %-9s %9s %7s %7s %8s %11s %s\n' case way seconds "x find" "x list" "x write" \
  "x baseline" runs
for c in "${cases[@]}"; do
  for way in "${ways[@]}"; do
    [[ -n ${times[$c:$way]:-} ]] || continue
    s=${med[$c:$way]}
    vs_base=""
    if [[ -n ${med[$c:baseline]:-} && $way =~ ^(qxcmd|dynamic|baseline)$ ]]; then
      vs_base=$(ratio "$s" "${med[$c:baseline]}")
    fi
    printf '%-9s %-9s %9s %7s %7s %8s %11s %s\n' "$c" "$way" "$s" "$(ratio "$s" "${med[$c:find]}")" \
      "$(ratio "$s" "${med[$c:list]}")" "$(ratio "$s" "${med[$c:write]}")" "$vs_base" \
      "$(wc -w <<<"${times[$c:$way]}")"
  done
done
for c in "${cases[@]}"; do
  if [[ -e $work/first/${same_as[$c]} && -e $work/first/${same_as[$c]}.lines ]]; then
    echo "bytes written over $c: catalog $(stat -c %s "$work/first/${same_as[$c]}")," \
      "write floor $(stat -c %s "$work/first/${same_as[$c]}.lines")"
  fi
done

# The goals, each the built-in path's median ratio in this run.
echo
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
printf '%-52s %-16s %s\n' goal today "goal (ratio at most)"
goal() {
  local verdict="not met"
  [[ -n $2 ]] || return 0
  if awk -v r="$2" -v g="$4" 'BEGIN { exit !(r <= g) }'; then verdict=met; fi
  printf '%-52s %-16s %s %s\n' "$1" "$2 $3" "$4" "$verdict"
}
built() { [[ -n ${med[$1:built-in]:-} && -n ${med[$1:$2]:-} ]] && ratio "${med[$1:built-in]}" "${med[$1:$2]}"; }
goal "2,000 folders / 20,000 files, warm" "$(built tree2k find || true)" "x find" 0.6
goal "100,000 files, warm" "$(built tree100k find || true)" "x find" 0.5
goal "20,000 subfolders of one folder, warm" "$(built wide20000 find || true)" "x find" 1.0
goal "200-level chain, warm" "$(built chain200 find || true)" "x find" 1.2
worst="" best=""
for c in "${cases[@]}"; do
  [[ $c != crowded ]] || continue
  r=$(built "$c" write || true)
  [[ -n $r ]] || continue
  if [[ -z $worst ]] || awk -v a="$r" -v b="$worst" 'BEGIN { exit !(a > b) }'; then worst=$r; fi
  if [[ -z $best ]] || awk -v a="$r" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$r; fi
done
if [[ -n $worst ]]; then
  printf '%-52s %-16s %s %s\n' "any tree, against the write floor" "$best-$worst x write" 1.3 \
    "$(awk -v r="$worst" 'BEGIN { print (r <= 1.3) ? "met" : "not met" }')"
fi
goal "labelled ext4 device as the place, no label variable" "$(built device find || true)" \
  "x find" 1.0
goal "freshly mounted ext4 image, 100,000 files, cold" "$(built cold find || true)" "x find" 0.6
if [[ -n ${med[crowded:built-in]:-} && -n ${med[clear:built-in]:-} ]]; then
  goal "working folder with 50,000 other files" \
    "$(ratio "${med[crowded:built-in]}" "${med[clear:built-in]}")" "x clear" 1.5
fi
if [[ $spawn != 0 && -n ${med[tree2k:qxcmd]:-} && -n ${med[tree2k:baseline]:-} ]]; then
  goal "qxcmd (spawn path), 2,000 folders, warm" \
    "$(ratio "${med[tree2k:qxcmd]}" "${med[tree2k:baseline]}")" "x baseline" 0.70
fi
echo "(qxfind's goals are measured by bench/qxfind_bench.sh)"

if [[ $spawn != 0 ]]; then
  # The floor under a spawn path: qxcmd started once per directory of the 2,000-directory
  # tree, each time on an empty directory, its listing file removed before, as qxcat removes it.
  mkdir -p "$work/empty"
  cd "$work/run"
  echo
  for linking in static dynamic; do
    binary=$qxcmd
    [[ $linking == dynamic ]] && binary=$qxcmd_dynamic
    floor=$(QXCMD_DRIVE_A="$work/empty" "$build/bench/qx_spawn_floor" "$binary" 2000 \
      'DIR A:\ > ~~~.1' '~~~.1')
    echo "floor: qxcmd ($linking) started 2,000 times on an empty directory: $floor s"
  done
  cd "$work"
fi

# Peak memory, each program alone: qxcat on the built-in path, and qxcmd listing one folder.
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
big="$work/big"
mkdir -p "$big"
(cd "$big" && seq -f 'entry with a long name %06g.data' 1 200000 | xargs -d '\n' touch)
echo
for tree in tree2k big; do
  rm -f "$work/run/"*
  kib=$(cd "$work/run" && env -u COMSPEC QXCMD_DRIVE_A="$work/$tree" QXCMD_LABEL_A=BENCH \
    /usr/bin/time -f '%M' "$qxcat" <"$work/keys" 2>&1 >/dev/null | tail -1)
  entries=$(grep -cE ' [0-9]{4}-[0-9]{2}-[0-9]{2} ' "$work/run/Catalog.txt" || true)
  echo "peak memory qxcat built-in, $tree ($entries entries): $kib KiB (goal below 16384 for big)"
done
if [[ $spawn != 0 ]]; then
  for linking in static dynamic; do
    binary=$qxcmd
    [[ $linking == dynamic ]] && binary=$qxcmd_dynamic
    kib=$(cd "$work/run" && QXCMD_DRIVE_A="$big" peak "$binary" /C 'DIR A:\ > ~~~.big')
    echo "peak memory qxcmd ($linking) alone, 200,000 entries: $kib KiB"
  done
fi
