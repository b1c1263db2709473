#!/usr/bin/env bash
# Memory after boot: packs the demo content, serves it with `velmor serve` in
# a process of its own and boots the client with `velmor run` to the event
# given (prepare-load by default), reporting the client's peak resident set.
# The baseline, measured in the same run, is the same binary doing nothing
# (`velmor run --help`): the difference is what the boot itself holds.
#   bench/boot_memory.sh [BUILD_DIR] [EVENT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
event="${2:-prepare-load}"
velmor="$build/bin/velmor"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$velmor" pack "$root/content/demo" --out "$work/out" >/dev/null 2>&1
"$velmor" serve --content "$work/out" --game-port 0 --ws-port 0 >"$work/ports.json" 2>"$work/serve.log" &
server=$!
for _ in $(seq 1 100); do
  [ -s "$work/ports.json" ] && break
  sleep 0.1
done
status="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["status"])' "$work/ports.json")"
printf '{"apptype": 4, "address": "%s", "platform": "demo", "enableLog": 1}\n' "$status" >"$work/meta.json"

peak_kib() {  # peak resident set of a command, in KiB (GNU time)
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>>"$work/run.log" || return 1
  tail -n 1 "$work/time.txt"
}

baseline="$(peak_kib "$velmor" run --help)"
boot="$(peak_kib "$velmor" run --package "$work/out/package.apk" --data "$work/data" --meta "$work/meta.json" \
  --until "$event" --timeout 60 --fps 1000 --log-file "$work/client.log")" || {
  echo "the boot did not reach $event; see the log:" >&2
  tail -n 20 "$work/client.log" >&2
  exit 1
}
awk -v b="$baseline" -v r="$boot" -v e="$event" 'BEGIN {
  printf "baseline (velmor run --help)   %8.1f MiB\n", b / 1024
  printf "boot to %-22s %8.1f MiB\n", e, r / 1024
  printf "held by the boot               %8.1f MiB (%.2f times the baseline)\n", (r - b) / 1024, r / b
}'
