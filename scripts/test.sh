#!/usr/bin/env bash
# Sets up, builds and runs every test twice: in the normal build, then in a
# second build with AddressSanitizer and UndefinedBehaviorSanitizer. The exit
# code is the verdict.
# Usage: scripts/test.sh [ctest arguments...]
#   BUILD_DIR overrides build/, ASAN_BUILD_DIR overrides build-asan/;
#   KV_TEST_SANITIZE=0 skips the sanitizer pass (CI always runs it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
asan_build=${ASAN_BUILD_DIR:-$here/build-asan}
# As many jobs as the processors this run may use: nproc counts the ones it
# may be scheduled on, and a CPU quota (cgroup v2 or v1), where one is set and
# visible, may allow fewer. Tests run on an oversubscribed machine wait for
# each other and meet time bounds that do not hold there.
jobs=$(nproc)
quota_cpus() {
  local quota period
  if [[ -r /sys/fs/cgroup/cpu.max ]]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
    quota=$(</sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(</sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  [[ "${quota:-max}" =~ ^[0-9]+$ && "${period:-0}" =~ ^[1-9][0-9]*$ ]] || return 1
  echo $(((quota + period - 1) / period))
}
if cpus=$(quota_cpus) && ((cpus >= 1 && cpus < jobs)); then
  jobs=$cpus
fi

bash "$here/scripts/setup.sh"
# A new build folder is made with Ninja (an existing one keeps its generator).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
# Everything, the benchmarks too: named here, since run.sh turns both off in
# the same build folder.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
if [[ "${KV_TEST_SANITIZE:-1}" != 0 ]]; then
  cmake -S "$here" -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=ON \
        -DKV_SANITIZE=ON -DKV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan_build" --parallel "$jobs"
fi

# Tests never see the user's real folders.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_STATE_HOME=$sandbox/state \
       XDG_DATA_HOME=$sandbox/data XDG_CACHE_HOME=$sandbox/cache XDG_RUNTIME_DIR=$sandbox/runtime TMPDIR=$sandbox/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

verdict=0
echo "== tests"
(cd "$build" && ctest --output-on-failure --parallel "$jobs" "$@") || verdict=1

if [[ "${KV_TEST_SANITIZE:-1}" != 0 ]]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  # The sanitizers' options travel with each test (KV_SANITIZER_ENV in the
  # top CMakeLists): any finding fails the test that made it.
  (cd "$asan_build" && ctest --output-on-failure --parallel "$jobs" "$@") || verdict=1
fi
exit $verdict
