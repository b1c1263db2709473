#!/usr/bin/env bash
# Warm start: the demo content plus 2,000 extra one-file bundles, booted twice
# with the same data folder. The first run is a first start (extraction from
# the package); the second finds every entry current and must go from the
# status reply to OnResourceInited ("update-done") in under 50 ms plus two
# frames. Prints both runs' stage tables.
#   bench/warm_start.sh [BUILD_DIR] [ENTRIES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
entries="${2:-2000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

. "$root/bench/content.sh"
bench_content "$root" "$work/content"
add_bundles "$work/content" extra/b "$entries" text

for run in first warm; do
  echo "== $run start ($entries extra entries)"
  "$build/bin/velmor" demo --content "$work/content" --keep "$work/keep" | sed -n '/ pack /,$p'
done
