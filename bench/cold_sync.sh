#!/usr/bin/env bash
# Cold sync: a package that ships only what the boot needs, so 2,000 small
# bundles (1 to 64 KiB) and 20 bundles of 4 MiB come from the loopback CDN on
# the first start, five at a time, at an uncapped frame rate. Baseline in the
# same run: `curl --parallel --parallel-max 5` fetching the same URLs from the
# same content. Goal: the client's sync at most 1.3 times curl's time. The
# sync is the download batch, from its start ("download") to its end with the
# files durable and the manifest written ("downloaded"); the whole update
# stage, "status" to "lua-started", is shown beside it: it also holds the
# extraction of the package's few files with its fixed 0.1 s hand-over, the
# server manifest's fetch and the comparison.
#   [RUNS=N] bench/cold_sync.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
velmor="$build/bin/velmor"
work="$(mktemp -d)"
serve_pid=""
cleanup() { [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

. "$root/bench/content.sh"
bench_content "$root" "$work/content"
add_bundles "$work/content" small/s 2000 small
add_bundles "$work/content" big/b 20 big
# Ship only the boot's own resources in the package.
python3 - "$work/content/content.json" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p))
d["package"] = ["StreamingAssets", "lua/game_lua.varn3d", "basedata.txt", "common.varn3d",
                "ui/loading_asset.varn3d", "ui/mainui_asset.varn3d"]
json.dump(d, open(p, "w"), indent=2)
PY

# Client and curl take turns, RUNS times each (5 by default), each on an
# empty folder; the medians are compared, so one slow moment of a shared
# machine does not decide the ratio.
runs="${RUNS:-5}"
client_times=()
batch_times=()
curl_times=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/keep" "$work/curl"
  "$velmor" demo --content "$work/content" --keep "$work/keep" --fps 100000 | sed -n '/ pack /,$p' > "$work/stages.txt"
  [ "$run" = 1 ] && { echo "== client: first start, uncapped frame rate (first run)"; cat "$work/stages.txt"; }
  client_times+=("$(awk '$1 == "status" { s = $2 } $1 == "lua-started" { l = $2 } END { if (s != "" && l != "") printf "%.3f", l - s }' "$work/stages.txt")")
  batch_times+=("$(awk '$1 == "download" { s = $2 } $1 == "downloaded" { l = $2 } END { if (s != "" && l != "") printf "%.3f", l - s }' "$work/stages.txt")")

  if [ "$run" = 1 ]; then
    # The same content for curl, served apart from the client's own servers.
    cp -r "$work/keep/out" "$work/served"
    "$velmor" serve --content "$work/served" > "$work/serve.json" &
    serve_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/serve.json" ] && break; sleep 0.05; done
    cdn="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cdn"][0])' "$work/serve.json")"
    dir="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cdn_dir"])' "$work/served/status.json")"
    : > "$work/urls.txt"
    while IFS='|' read -r name md5 size; do
      case "$name" in small/*|big/*) echo "url = \"$cdn/assets/$dir/StreamingAssets/$name?v=$md5\"" >> "$work/urls.txt"
                                     echo "output = \"$work/curl/$name\"" >> "$work/urls.txt" ;; esac
    done < "$work/served/cdn/assets/$dir/StreamingAssets/files.txt"
  fi
  start=$(date +%s.%N)
  curl -s --no-progress-meter --create-dirs --parallel --parallel-max 5 -K "$work/urls.txt"
  end=$(date +%s.%N)
  curl_times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
  echo "  run $run: client batch ${batch_times[-1]} s, update stage ${client_times[-1]} s, curl ${curl_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
client="$(median "${client_times[@]}")"
batch="$(median "${batch_times[@]}")"
curl_median="$(median "${curl_times[@]}")"
awk -v c="$client" -v b="$batch" -v k="$curl_median" -v n="$runs" 'BEGIN {
  printf "== medians of %d runs\n", n
  printf "  curl             %8.3f s\n", k
  printf "  client sync      %8.3f s  (the download batch, first request to manifest written; %.2f times curl, goal 1.3)\n", b, b / k
  printf "  client update    %8.3f s  (status to lua-started, with the package extraction and its 0.1 s hand-over; %.2f times curl)\n", c, c / k
}'
