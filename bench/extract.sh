#!/usr/bin/env bash
# First-start extraction: a package that ships 2,000 extra bundles of 1 to
# 64 KiB, extracted into an empty data folder on the Android profile (the
# package read through jar:file requests, eight at a time) and on the desktop
# profile (plain copies), at the default frame settings of `velmor run` (30
# fps; frames with work waiting run at once). Baseline in the same run: `cp
# -r` of the same package folder followed by one `sync -f`, since the
# client's files are durable when the update starts.
#
# The content is packed once and served by `velmor serve` in a process of
# its own, and the file system is synced before every timed step: a sync
# makes durable whatever is dirty on the file system, so a client started
# right after the packer (as `velmor demo` does) would also pay for writing
# back the packer's output, which the baseline's sync does not.
#
# The client's time is "status" to "update-done" (the extraction, then an
# update that finds nothing to fetch): the wall time of `velmor run --until
# update-done` less that of `velmor run --until status`, each from an empty
# data folder. Everything takes turns, RUNS times (5 by default); the
# medians are printed. BEFORE=OTHER_BUILD_DIR adds that build's client to
# the turns (the same content, server and baseline), for a before and after
# in one run.
#   [RUNS=N] [BEFORE=BUILD_DIR] bench/extract.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
velmor="$build/bin/velmor"
before="${BEFORE:-}"
work="$(mktemp -d)"
serve_pid=""
cleanup() {
  if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/bench/content.sh"
bench_content "$root" "$work/content"
add_bundles "$work/content" small/s 2000 small

"$velmor" pack "$work/content" --out "$work/served" > /dev/null
"$velmor" serve --content "$work/served" --game-port 0 --ws-port 0 > "$work/serve.json" 2> "$work/serve.log" &
serve_pid=$!
for _ in $(seq 1 200); do [ -s "$work/serve.json" ] && break; sleep 0.05; done
status="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["status"])' "$work/serve.json")"
printf '{"apptype": 4, "address": "%s", "platform": "demo", "enableLog": 1}\n' "$status" > "$work/meta.json"

now() { date +%s.%N; }
client() {  # profile event [velmor] -> wall seconds of velmor run to the event, from an empty data folder
  local velmor="${3:-$velmor}"
  rm -rf "$work/data"
  sync -f "$work"
  local start end
  start=$(now)
  if [ "$1" = android ]; then
    "$velmor" run --package "$work/served/package.apk" --data "$work/data" --meta "$work/meta.json" \
      --until "$2" --timeout 120 --quiet --log-file "$work/client.log" > /dev/null
  else
    "$velmor" run --platform desktop --package "$work/served/package" --data "$work/data" --gateway "$status" \
      --pick btn_google --until "$2" --timeout 120 --quiet --log-file "$work/client.log" > /dev/null
  fi
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
stage() {  # profile [velmor] -> seconds from "status" to "update-done"
  local to_status to_done
  to_status="$(client "$1" status "${2:-}")"
  to_done="$(client "$1" update-done "${2:-}")"
  awk -v s="$to_status" -v d="$to_done" 'BEGIN { printf "%.3f", d - s }'
}

runs="${RUNS:-5}"
declare -A times
for run in $(seq 1 "$runs"); do
  android="$(stage android)"
  desktop="$(stage desktop)"
  other=""
  if [ -n "$before" ]; then
    android_before="$(stage android "$before/bin/velmor")"
    desktop_before="$(stage desktop "$before/bin/velmor")"
    times[android_before]+="$android_before " times[desktop_before]+="$desktop_before "
    other=" (before: android $android_before s, desktop $desktop_before s)"
  fi
  rm -rf "$work/copy"
  sync -f "$work"
  start=$(now)
  cp -r "$work/served/package" "$work/copy"
  sync -f "$work/copy"
  end=$(now)
  copy="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
  times[android]+="$android " times[desktop]+="$desktop " times[cp]+="$copy "
  echo "  run $run: android $android s, desktop $desktop s, cp -r + sync -f $copy s$other"
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cp_median="$(median "${times[cp]}")"
echo "== medians of $runs runs (status to update-done)"
printf '  cp -r + sync -f        %8.3f s\n' "$cp_median"
profiles="android desktop"
[ -n "$before" ] && profiles="android_before android desktop_before desktop"
for profile in $profiles; do
  m="$(median "${times[$profile]}")"
  awk -v p="$profile" -v m="$m" -v c="$cp_median" 'BEGIN { printf "  client, %-14s %8.3f s  (%.2f times cp -r + sync -f, goal 2)\n", p, m, m / c }'
done
