#!/usr/bin/env bash
# Generates a catalog of about 500,000 lines (50 disks of entry lines, with comment lines,
# real paths and path parts that stand alone on their line) and prints qxfind's time over it
# beside grep -i's (and rg -i's, where rg is installed) for the same search: a piece of a name,
# a wildcard, a pattern found nowhere; then --tsv and --json of every entry. Each figure is the median of
# QX_BENCH_RUNS runs (7 unless set), the programs taking turns, and each search is given as a
# ratio to grep -i, whose output goes to a file as qxfind's does (grep stops at the first line
# when its output is /dev/null). The goals: a piece within 1.2 x grep -i, a wildcard within
# 1.5 x. With /usr/bin/time at hand it also prints the most memory each search and --tsv held,
# which stays a few megabytes whatever the catalog's size (goal: at most 8 MiB); without it the
# goal's line says that the memory was not measured.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
ninja -C "$build" qxfind >/dev/null
qxfind="$build/src/qxfind/qxfind"

work=$(mktemp -d "${TMPDIR:-/tmp}/qxfind-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
catalog="$work/Catalog.txt"
# The lines follow the catalog's layout: entry lines with the listing line from column 40,
# comment lines that end at column 78, disk breaks between the disks, CR LF line ends.
awk -v disks=50 -v files=8000 'BEGIN {
  rule = sprintf("%79s", ""); gsub(/ /, "-", rule)
  printf "\r\n%28sCATALOG ENTITLED: Bench\r\n\r\n%s\r\n%s\r\n\r\n", "", rule, rule
  for (d = 1; d <= disks; d++) {
    if (d > 1) printf "\r\n%s\r\n\r\n", rule
    printf "%29sDisk Number %d of Bench\r\n%27sDisk is labeled: DISK%02d\r\n\r\n", "", d, "", d
    for (f = 1; f <= files; f++) {
      dir = sprintf("\\FOLDER%02d\\SUB%03d", f % 37, f % 211)
      if (f % 9 == 0) dir = dir "\\DEEPER\\AND~1\\DEEPER~1\\STILL"
      listing = sprintf("FILE%04d TXT %9d 2026-05-01 10:00", f % 10000, f * 7)
      if (f % 3 == 0) listing = listing sprintf("  /Folder %d/Sub %d/Document number %d.txt", f % 37, f % 211, f)
      if (length(dir) >= 40) printf "%s\r\n%39s%s\r\n", dir, "", listing
      else printf "%-39s%s\r\n", dir, listing
      if (f % 4 == 0) {
        comment = sprintf("Comment: note %d for disk %d", f, d)
        printf "%" (78 - length(comment) > 0 ? 78 : length(comment)) "s\r\n", comment
      }
    }
  }
  printf "\r\n%s\r\n", rule
}' >"$catalog"
lines=$(wc -l <"$catalog")
bytes=$(stat -c %s "$catalog")
echo "catalog: $lines lines, $bytes bytes"

runs=${QX_BENCH_RUNS:-7}
have_rg=false
command -v rg >/dev/null && have_rg=true

nanoseconds() { # runs a command, its output into a file, and prints its wall time in ns
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out" 2>/dev/null || true
  end=$(date +%s%N)
  echo $((end - start))
}

median() { # the median of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

seconds() { # ns as seconds with three decimals
  printf '%d.%03d' $(($1 / 1000000000)) $(($1 / 1000000 % 1000))
}

ratio() { # a / b with two decimals
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}

cd "$work"
# Each search: its name, qxfind's pattern, and the regular expression grep and rg are given
# for the same names (a wildcard's ? is any character, its dot a dot).
names=(piece wildcard nowhere)
patterns=('document number 4710' 'file00?7.txt' 'found nowhere')
regexes=('document number 4710' 'file00.7\.txt' 'found nowhere')
goals=(1.2 1.5 1.2)
"$qxfind" --tsv >/dev/null # read the catalog once so that every run finds it cached
for ((run = 0; run < runs; run++)); do
  for i in "${!names[@]}"; do
    nanoseconds "$qxfind" "${patterns[$i]}" >>"$work/qxfind.$i"
    nanoseconds grep -i -- "${regexes[$i]}" Catalog.txt >>"$work/grep.$i"
    if $have_rg; then nanoseconds rg -i -- "${regexes[$i]}" Catalog.txt >>"$work/rg.$i"; fi
  done
  nanoseconds "$qxfind" --tsv >>"$work/tsv"
  nanoseconds "$qxfind" --json >>"$work/json"
  : >"$work/out" # so that the next run does not pay for cutting a large file short
done
echo "medians of $runs runs, taking turns"
for i in "${!names[@]}"; do
  hits=$("$qxfind" "${patterns[$i]}" | wc -l || true)
  ours=$(median <"$work/qxfind.$i")
  theirs=$(median <"$work/grep.$i")
  line="qxfind '${patterns[$i]}': $(seconds "$ours") s ($hits lines); grep -i: $(seconds "$theirs") s,"
  line+=" $(ratio "$ours" "$theirs") x (goal ${goals[$i]} x)"
  if $have_rg; then
    rg=$(median <"$work/rg.$i")
    line+="; rg -i: $(seconds "$rg") s, $(ratio "$ours" "$rg") x"
  else
    line+="; rg not installed"
  fi
  echo "$line"
done
rows=$("$qxfind" --tsv | wc -l || true)
echo "qxfind --tsv: $(seconds "$(median <"$work/tsv")") s ($rows rows)"
echo "qxfind --json: $(seconds "$(median <"$work/json")") s"
if [ -x /usr/bin/time ]; then
  for i in "${!names[@]}"; do
    echo "qxfind '${patterns[$i]}': max RSS $(/usr/bin/time -f %M "$qxfind" "${patterns[$i]}" 2>&1 >/dev/null | tail -1) KiB"
  done
  echo "qxfind --tsv: max RSS $(/usr/bin/time -f %M "$qxfind" --tsv 2>&1 >/dev/null) KiB (goal at most 8192 KiB)"
else
  echo "qxfind --tsv: max RSS not measured, /usr/bin/time (Debian's time) is not installed (goal at most 8192 KiB)"
fi
