#!/usr/bin/env bash
# Sets up, builds and runs every test. The exit code is ctest's verdict.
# Usage: scripts/test.sh [ctest arguments...]   (BUILD_DIR overrides build/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Tests never see the user's real folders.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_STATE_HOME=$sandbox/state \
       XDG_DATA_HOME=$sandbox/data XDG_CACHE_HOME=$sandbox/cache XDG_RUNTIME_DIR=$sandbox/runtime TMPDIR=$sandbox/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
