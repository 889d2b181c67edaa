#!/usr/bin/env bash
# Builds everything and runs every test: the formatting check, once as it ships, once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded run of each
# fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
fuzz_seconds=${QX_FUZZ_SECONDS:-20}

check_format() {
  local files
  mapfile -t files < <(git -C "$top" ls-files '*.cpp' '*.h')
  (cd "$top" && clang-format --dry-run -Werror "${files[@]}")
}

run_suite() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=ON \
    -DQX_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$(nproc)")
}

# The seed images of the FAT reader's target, made by mtools: a small volume and a floppy,
# each with a long-named folder and file.
make_fat_seeds() {
  local seeds=$1 image
  mkdir -p "$seeds"
  printf 'x\n' >"$seeds/a long file name.txt"
  for image in small:"-t 1 -h 2 -s 32" floppy:"-f 1440"; do
    local file=$seeds/${image%%:*}.img
    # shellcheck disable=SC2086
    MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mformat -C ${image#*:} -v SEED -i "$file" ::
    MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mmd -i "$file" "::Long folder name"
    MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mcopy -i "$file" "$seeds/a long file name.txt" \
      "::Long folder name/"
  done
  rm "$seeds/a long file name.txt"
}

# The seed images of the ISO 9660 reader's target, without the 16 sectors it never reads and
# without padding: Rock Ridge with a continued name and a folder moved aside for its depth,
# Joliet alone, and level 2, as genisoimage and xorriso make them.
make_iso_seeds() {
  local seeds=$1 tree image
  tree=$(mktemp -d)
  mkdir -p "$seeds" "$tree/Long folder name/a/b/c/d/e/f/g/h"
  printf 'x\n' >"$tree/Long folder name/a long file name.txt"
  printf 'y\n' >"$tree/Long folder name/a/b/c/d/e/f/g/h/deep.txt"
  printf 'z\n' >"$tree/$(printf 'n%.0s' {1..180}).txt"
  local makers=("genisoimage -R -J" "genisoimage -J" "genisoimage -iso-level 2 -J"
                "xorriso -as mkisofs -R -J")
  local n=0
  for image in "${makers[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    $image -quiet -no-pad -V SEED -o "$seeds/$n.full" "$tree" 2>/dev/null
    tail -c +32769 "$seeds/$n.full" >"$seeds/$n.iso"
    rm "$seeds/$n.full"
  done
  rm -rf "$tree"
}

# Each fuzz target runs for a bounded time from an empty corpus in a scratch folder (with
# seeds for the FAT and ISO 9660 readers); a crash or a sanitizer report fails the run.
run_fuzzers() {
  local dir=$top/build/fuzz
  local targets=() target
  for target in "$top"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$target" .cpp)"); done
  CXX=clang++-16 CC=clang-16 cmake -S "$top" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF -DQX_FUZZ=ON >/dev/null
  ninja -C "$dir" "${targets[@]}"
  local pids=()
  for target in "${targets[@]}"; do
    target=$dir/fuzz/$target
    local work
    work=$(mktemp -d)
    local corpus=()
    if [[ $(basename "$target") == fat_volume_fuzz ]]; then
      make_fat_seeds "$work/seeds"
      mkdir "$work/corpus"
      corpus=("$work/corpus" "$work/seeds")
    elif [[ $(basename "$target") == iso_volume_fuzz ]]; then
      make_iso_seeds "$work/seeds"
      mkdir "$work/corpus"
      corpus=("$work/corpus" "$work/seeds")
    fi
    (cd "$work" && "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
      "${corpus[@]}" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }; rm -rf "$work") &
    pids+=($!)
  done
  local pid failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

check_format
run_suite "$top/build/release"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$top/build/sanitize" -DQX_SANITIZE=ON
run_fuzzers
echo "fuzz targets: no crash in ${fuzz_seconds} s each"
