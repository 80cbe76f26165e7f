#!/usr/bin/env bash
# Times our effects against other LV2 plug-ins that do similar work, as whole processes on the same
# 60 s stereo file at 48 kHz in 512-frame blocks, and prints the table (README.md beside this
# says what is compared and how). Not run by CI: it installs plug-ins and takes a few minutes.
#   bench/peers/run.sh [ROUNDS [measure.py options]]     (default 5 rounds)
set -euo pipefail
rounds=${1:-5}
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/peers

# The project's own build packages, the peers and the LV2 host library (only what is missing).
"$root/scripts/deps.sh" lsp-plugins-lv2 calf-plugins x42-plugins liblilv-dev lilv-utils

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQSD_BUILD_PEERS=ON >/dev/null
cmake --build "$build" --target peers

render=$build/tools/qsd-render/qsd-render
pass=$build/TestComponents/QSDTestEffect.component
input=$build/peers-input.wav
# Our effects from this build only, whatever else is installed.
export QSD_COMPONENTS_PATH=$build/Components
# The built-in example through the test effect, which leaves it as it is, makes the input once.
[ -f "$input" ] || "$render" "$pass" --example "$input" --rate 48000 --seconds 60 --quiet

python3 "$root/bench/peers/measure.py" --render "$render" --host "$build/bench/peers/qsd-lv2-host" \
  --pass-effect "$pass" --input "$input" --rounds "$rounds" "$@"
