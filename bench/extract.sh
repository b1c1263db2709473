#!/usr/bin/env bash
# First-start extraction: a package that ships 2,000 extra bundles of 1 to
# 64 KiB, extracted into an empty data folder on the Android profile (the
# package read through jar:file requests, eight at a time) and on the desktop
# profile (plain copies), at the default frame settings of `velmor run` (30
# fps; frames with work waiting run at once). Baseline in the same run: `cp
# -r` of the same package folder followed by one `sync -f`, since the
# client's files are durable when the update starts. Client and baseline take turns, RUNS
# times each (3 by default); the medians are printed. The client's time is
# "status" to "update-done": the extraction, then an update that finds
# nothing to fetch.
#   [RUNS=N] bench/extract.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
velmor="$build/bin/velmor"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

. "$root/bench/content.sh"
bench_content "$root" "$work/content"
add_bundles "$work/content" small/s 2000 small

runs="${RUNS:-3}"
declare -A times
stage() {  # profile -> seconds from "status" to "update-done"
  rm -rf "$work/keep"
  "$velmor" demo --content "$work/content" --keep "$work/keep" --fps 30 --platform "$1" --until update-done |
    awk '$1 == "status" { s = $2 } $1 == "update-done" { u = $2 } END { if (s != "" && u != "") printf "%.3f", u - s }'
}
for run in $(seq 1 "$runs"); do
  android="$(stage android)"
  desktop="$(stage desktop)"
  rm -rf "$work/copy"
  start=$(date +%s.%N)
  cp -r "$work/keep/out/package" "$work/copy"
  sync -f "$work/copy"
  end=$(date +%s.%N)
  copy="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
  times[android]+="$android " times[desktop]+="$desktop " times[cp]+="$copy "
  echo "  run $run: android $android s, desktop $desktop s, cp -r + sync -f $copy s"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cp_median="$(median "${times[cp]}")"
echo "== medians of $runs runs (status to update-done)"
printf '  cp -r + sync -f        %8.3f s\n' "$cp_median"
for profile in android desktop; do
  m="$(median "${times[$profile]}")"
  awk -v p="$profile" -v m="$m" -v c="$cp_median" 'BEGIN { printf "  client, %-14s %8.3f s  (%.2f times cp -r + sync -f, goal 2)\n", p, m, m / c }'
done
