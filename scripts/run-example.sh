#!/usr/bin/env bash
# Builds the optimised tree (installing missing packages first), then renders the built-in example
# signal through an effect into out/example.wav and prints where it went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
build="$root/build/release"
renderer="$build/tools/qsd-render/qsd-render"

# PX9 (Pexmoor) when its bundle is built. Until it is, the test effect that the test suite builds
# stands in, so the example already shows the whole host path.
effect="$build/Components/Pexmoor.component"
if [ ! -d "$effect" ]; then
  effect=$(find "$build" -maxdepth 5 -type d -name 'QSDTestEffect*.component' -print -quit 2>/dev/null || true)
fi
if [ -z "$effect" ] || [ ! -d "$effect" ]; then
  echo "run-example: no effect bundle in $build" >&2
  exit 1
fi

mkdir -p "$root/out"
output="$root/out/example.wav"
# The bundle is named by its path so that an older installed copy cannot stand in for this build.
"$renderer" "$effect" --example "$output"
echo "Wrote $output"
