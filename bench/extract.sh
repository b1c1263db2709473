#!/usr/bin/env bash
# First-start extraction: a package that ships 2,000 extra bundles of 1 to
# 64 KiB, extracted into an empty data folder on the Android profile (the
# package read through jar:file requests, eight at a time) and on the desktop
# profile (plain copies), at an uncapped frame rate. Baseline in the same run:
# `cp -r` of the same package folder. Client and baseline take turns, RUNS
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
  "$velmor" demo --content "$work/content" --keep "$work/keep" --fps 100000 --platform "$1" --until update-done |
    awk '$1 == "status" { s = $2 } $1 == "update-done" { u = $2 } END { if (s != "" && u != "") printf "%.3f", u - s }'
}
for run in $(seq 1 "$runs"); do
  android="$(stage android)"
  desktop="$(stage desktop)"
  rm -rf "$work/copy"
  start=$(date +%s.%N)
  cp -r "$work/keep/out/package" "$work/copy"
  end=$(date +%s.%N)
  copy="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
  times[android]+="$android " times[desktop]+="$desktop " times[cp]+="$copy "
  echo "  run $run: android $android s, desktop $desktop s, cp -r $copy s"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cp_median="$(median "${times[cp]}")"
echo "== medians of $runs runs (status to update-done)"
printf '  cp -r of the package   %8.3f s\n' "$cp_median"
for profile in android desktop; do
  m="$(median "${times[$profile]}")"
  awk -v p="$profile" -v m="$m" -v c="$cp_median" 'BEGIN { printf "  client, %-14s %8.3f s  (%.1f times cp -r)\n", p, m, m / c }'
done
