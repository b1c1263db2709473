# Sourced by the bench scripts: a copy of the demo content to add bundles to.
#   bench_content ROOT DEST              the demo content
#   add_bundles DEST NAME COUNT SIZE     COUNT bundles NAME1 .. NAMECOUNT ("small/s"
#                                        gives small/s1 ...); SIZE "small" (1 to 64 KiB
#                                        of random bytes), "big" (4 MiB), "mib:N" (N MiB)
#                                        or "text" (one short text asset)
bench_content() {
  cp -r "$1/content/demo" "$2"
}

add_bundles() {
  local dest="$1" name="$2" count="$3" size="$4" folder i
  for i in $(seq 1 "$count"); do
    folder="$dest/bundles/$name$i"
    mkdir -p "$folder"
    case "$size" in
      small) head -c $(( (i * 37 % 64 + 1) * 1024 )) /dev/urandom > "$folder/d.bytes" ;;
      big) head -c $((4 * 1024 * 1024)) /dev/urandom > "$folder/d.bytes" ;;
      mib:*) head -c $((${size#mib:} * 1024 * 1024)) /dev/urandom > "$folder/d.bytes" ;;
      text) echo "item $i" > "$folder/t.txt" ;;
    esac
  done
}
