#!/usr/bin/env bash
# Generates a catalog of about 500,000 lines (50 disks of entry lines, with comment lines,
# real paths and path parts that stand alone on their line) and prints qxfind's time over it:
# a piece of a name, a wildcard, a pattern found nowhere, and --tsv of every entry. The goal is
# well under a second for each search. With /usr/bin/time at hand it also prints the most memory
# --tsv held, which stays a few megabytes whatever the catalog's size.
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

seconds() { # runs a command and prints its wall time in seconds
  local start end ns
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  ns=$((end - start))
  printf '%d.%03d\n' $((ns / 1000000000)) $((ns / 1000000 % 1000))
}

cd "$work"
"$qxfind" --tsv >/dev/null # read the catalog once so that every run finds it cached
hits=$("$qxfind" 'document number 4710' | wc -l || true)
echo "qxfind 'document number 4710': $(seconds "$qxfind" 'document number 4710') s ($hits lines)"
hits=$("$qxfind" 'file00?7.txt' | wc -l || true)
echo "qxfind 'file00?7.txt': $(seconds "$qxfind" 'file00?7.txt') s ($hits lines)"
echo "qxfind 'found nowhere': $(seconds "$qxfind" 'found nowhere') s"
rows=$("$qxfind" --tsv | wc -l || true)
echo "qxfind --tsv: $(seconds "$qxfind" --tsv) s ($rows rows)"
if [ -x /usr/bin/time ]; then
  echo "qxfind --tsv: max RSS $(/usr/bin/time -f %M "$qxfind" --tsv 2>&1 >/dev/null) KiB"
fi
echo "goal: each search well under 1 s"
