#!/usr/bin/env bash
# Sets up, builds and starts KivoraScan. With no scanner driver installed the
# application uses the built-in virtual scanner, which arrives at once.
# Without a desktop session (no DISPLAY) the window opens on a virtual X server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

bash "$here/scripts/setup.sh"
# A new build folder is made with Ninja (an existing one keeps its generator).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
# Only what the window needs: the application, its libraries, the upgrade
# runner and its install step (with the step's tests' build, which the
# stand-in privilege agent runs when an update is tried locally, README), the
# manual. The tests and benchmarks are test.sh's; both scripts name both
# switches, so either may follow the other in the same build folder.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

app=$build/bin/KivoraScan
cd "$build/bin"
# Text recognition runs one engine per page; its own thread pool only slows
# it down on a busy desktop.
export OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no desktop session found, starting KivoraScan on a virtual X server (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
exec "$app" "$@"
