#!/usr/bin/env bash
# Cold sync: a package that ships only what the boot needs, so SMALL bundles
# of 1 to 64 KiB (2,000 by default) and BIG bundles of BIG_MIB MiB (20 of 4
# by default) come from the loopback CDN on the first start, five at a time,
# at the default frame settings of `velmor run` (30 fps; frames with work
# waiting run at once). Baseline in the same run: `curl --parallel
# --parallel-max 5` fetching the same URLs from the same server, followed by
# one `sync -f` of its folder, since the client's files are durable when its
# batch ends.
#
# Three things take turns, RUNS times each (5 by default), each on an empty
# folder, and the medians are compared (with their ranges):
#   - `velmor demo` (servers in its own process) for the stage table: the
#     sync is the download batch, "download" to "downloaded" (files durable,
#     manifest written); the update stage is "status" to "lua-started", with
#     the extraction of the package's few files, its fixed 0.1 s hand-over,
#     the server manifest's fetch and the comparison, none of which curl does;
#   - `velmor run` against `velmor serve` in a process of its own, to
#     "lua-started", under GNU time: the client's CPU time (user + system)
#     and peak resident set, next to `velmor run --help` (idle);
#   - curl + sync -f, under GNU time: wall and CPU time, peak resident set.
#   [RUNS=N] [SMALL=N] [BIG=N] [BIG_MIB=N] bench/cold_sync.sh [BUILD_DIR]
# One 500 MB file: SMALL=0 BIG=1 BIG_MIB=500 bench/cold_sync.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
velmor="$build/bin/velmor"
work="$(mktemp -d)"
serve_pid=""
cleanup() {
  if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
small="${SMALL:-2000}"
big="${BIG:-20}"
big_mib="${BIG_MIB:-4}"

. "$root/bench/content.sh"
bench_content "$root" "$work/content"
[ "$small" -gt 0 ] && add_bundles "$work/content" small/s "$small" small
[ "$big" -gt 0 ] && add_bundles "$work/content" big/b "$big" "mib:$big_mib"
# Ship only the boot's own resources in the package.
python3 - "$work/content/content.json" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p))
d["package"] = ["StreamingAssets", "lua/game_lua.varn3d", "basedata.txt", "common.varn3d",
                "ui/loading_asset.varn3d", "ui/mainui_asset.varn3d"]
json.dump(d, open(p, "w"), indent=2)
PY

# The same content for curl and `velmor run`, served by a process of their own.
"$velmor" pack "$work/content" --out "$work/served" > /dev/null
"$velmor" serve --content "$work/served" --game-port 0 --ws-port 0 > "$work/serve.json" 2> "$work/serve.log" &
serve_pid=$!
for _ in $(seq 1 200); do [ -s "$work/serve.json" ] && break; sleep 0.05; done
cdn="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cdn"][0])' "$work/serve.json")"
status="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["status"])' "$work/serve.json")"
dir="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["cdn_dir"])' "$work/served/status.json")"
printf '{"apptype": 4, "address": "%s", "platform": "demo", "enableLog": 1}\n' "$status" > "$work/meta.json"
: > "$work/urls.txt"
while IFS='|' read -r name md5 size; do
  case "$name" in small/*|big/*) echo "url = \"$cdn/assets/$dir/StreamingAssets/$name?v=$md5\"" >> "$work/urls.txt"
                                 echo "output = \"$work/curl/$name\"" >> "$work/urls.txt" ;; esac
done < "$work/served/cdn/assets/$dir/StreamingAssets/files.txt"

timed() {  # GNU time of a command: "wall cpu peak_kib"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" > /dev/null 2>> "$work/run.log" || { echo "failed: $*" >&2; tail -n 20 "$work/run.log" >&2; exit 1; }
  awk '{ printf "%s %.2f %s", $1, $2 + $3, $4 }' "$work/time.txt"
}
idle_kib="$(timed "$velmor" run --help | awk '{ print $3 }')"

runs="${RUNS:-5}"
stage_times=(); batch_times=(); curl_times=(); client_cpu=(); client_rss=(); curl_cpu=(); curl_rss=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/keep" "$work/curl" "$work/data"
  "$velmor" demo --content "$work/content" --keep "$work/keep" --fps 30 | sed -n '/ pack /,$p' > "$work/stages.txt"
  [ "$run" = 1 ] && { echo "== velmor demo --fps 30 (velmor run's default): first run"; cat "$work/stages.txt"; }
  stage_times+=("$(awk '$1 == "status" { s = $2 } $1 == "lua-started" { l = $2 } END { if (s != "" && l != "") printf "%.3f", l - s }' "$work/stages.txt")")
  batch_times+=("$(awk '$1 == "download" { s = $2 } $1 == "downloaded" { l = $2 } END { if (s != "" && l != "") printf "%.3f", l - s }' "$work/stages.txt")")

  read -r _ cpu rss <<< "$(timed "$velmor" run --package "$work/served/package.apk" --data "$work/data" --meta "$work/meta.json" \
    --until lua-started --timeout 120 --quiet --log-file "$work/client.log")"
  client_cpu+=("$cpu"); client_rss+=("$rss")

  read -r wall cpu rss <<< "$(timed bash -c 'curl -s --no-progress-meter --create-dirs --parallel --parallel-max 5 -K "$1" && sync -f "$2"' _ "$work/urls.txt" "$work/curl")"
  curl_times+=("$wall"); curl_cpu+=("$cpu"); curl_rss+=("$rss")
  echo "  run $run: client batch ${batch_times[-1]} s, update stage ${stage_times[-1]} s, cpu ${client_cpu[-1]} s, peak $((client_rss[-1] / 1024)) MiB;" \
       "curl + sync -f ${curl_times[-1]} s, cpu ${curl_cpu[-1]} s, peak $((curl_rss[-1] / 1024)) MiB"
done

stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s %s", m, v[1], v[NR] }'; }
read -r stage stage_lo stage_hi <<< "$(stats "${stage_times[@]}")"
read -r batch batch_lo batch_hi <<< "$(stats "${batch_times[@]}")"
read -r curl_wall curl_lo curl_hi <<< "$(stats "${curl_times[@]}")"
read -r ccpu ccpu_lo ccpu_hi <<< "$(stats "${client_cpu[@]}")"
read -r kcpu kcpu_lo kcpu_hi <<< "$(stats "${curl_cpu[@]}")"
read -r crss crss_lo crss_hi <<< "$(stats "${client_rss[@]}")"
read -r krss _ _ <<< "$(stats "${curl_rss[@]}")"
awk -v n="$runs" -v files="$small small + $big of $big_mib MiB" \
    -v s="$stage" -v slo="$stage_lo" -v shi="$stage_hi" -v b="$batch" -v blo="$batch_lo" -v bhi="$batch_hi" \
    -v k="$curl_wall" -v klo="$curl_lo" -v khi="$curl_hi" -v cc="$ccpu" -v cclo="$ccpu_lo" -v cchi="$ccpu_hi" \
    -v kc="$kcpu" -v kclo="$kcpu_lo" -v kchi="$kcpu_hi" -v cr="$crss" -v crlo="$crss_lo" -v crhi="$crss_hi" -v kr="$krss" -v idle="$idle_kib" 'BEGIN {
  printf "== %s files, medians of %d interleaved runs (min .. max)\n", files, n
  printf "  curl + sync -f   %8.3f s  (%.3f .. %.3f)\n", k, klo, khi
  printf "  client sync      %8.3f s  (%.3f .. %.3f; the download batch, first request to manifest written; %.2f times curl)\n", b, blo, bhi, b / k
  printf "  client update    %8.3f s  (%.3f .. %.3f; status to lua-started; %.2f times curl, goal 1.2)\n", s, slo, shi, s / k
  printf "  cpu: client      %8.2f s  (%.2f .. %.2f; the whole velmor run to lua-started)\n", cc, cclo, cchi
  printf "  cpu: curl        %8.2f s  (%.2f .. %.2f); client %.2f times curl, goal 1.5\n", kc, kclo, kchi, cc / kc
  printf "  peak rss: client %8.1f MiB (%.1f .. %.1f), %.1f MiB above idle (velmor run --help %.1f MiB); curl %.1f MiB\n", cr / 1024, crlo / 1024, crhi / 1024, (cr - idle) / 1024, idle / 1024, kr / 1024
}'
