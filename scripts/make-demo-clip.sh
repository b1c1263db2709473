#!/usr/bin/env bash
# Regenerates the demo's video clip, content/demo/bundles/ui/video_asset/intro.avi.bytes,
# with FFmpeg's own encoder (tests/support/make_clip_main.cpp). Run from the
# source tree after `make build`.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target velmor_make_clip
mkdir -p content/demo/bundles/ui/video_asset
build/bin/velmor_make_clip content/demo/bundles/ui/video_asset/intro.avi.bytes
ls -l content/demo/bundles/ui/video_asset/intro.avi.bytes
