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

cp -r "$root/content/demo" "$work/content"
rm -f "$work/content/scene/main.scene.json"
cp "$root/content/package/main.scene.json" "$work/content/scene/main.scene.json"
for i in $(seq 1 "$entries"); do
  mkdir -p "$work/content/bundles/extra/b$i"
  echo "item $i" > "$work/content/bundles/extra/b$i/t.txt"
done

for run in first warm; do
  echo "== $run start ($entries extra entries)"
  "$build/bin/velmor" demo --content "$work/content" --keep "$work/keep" | sed -n '/ pack /,$p'
done
