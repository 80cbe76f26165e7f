#!/usr/bin/env bash
# Configures and builds one flavour of the tree: scripts/build.sh [release|asan|tsan] [target...]
set -euo pipefail
flavour=${1:-release}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSD_SANITIZE=ON -DQSD_BUILD_BENCH=OFF) ;;
  tsan)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQSD_TSAN=ON -DQSD_BUILD_BENCH=OFF) ;;
  *) echo "unknown flavour: $flavour (release, asan, tsan)" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${opts[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build/$flavour" -j "$(nproc)" "${targets[@]}"
