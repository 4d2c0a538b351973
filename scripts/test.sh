#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test with ctest.
#   ZUB_BUILD_DIR  build folder (default: build, reused when present)
#   ZUB_JOBS       parallel jobs (default: number of cores)
#   ZUB_LAB_SLOTS  lab tests at once, in slots beside the jobs (default: 5,
#                  3 on fewer than 4 cores)
#   extra arguments go to ctest (for example -L unit or -R base_)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUB_BUILD_DIR:-$top/build}
jobs=${ZUB_JOBS:-$(nproc)}

"$top/scripts/install-deps.sh"

# -O1 with line tables only: the sanitizers' usual optimisation level, and
# half the compile time of a full -O2 -g build.
# A compiler cache, where the machine has one, makes a rebuild in a fresh
# clone cheap; without it the build is the same.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The lab tests, started first, mostly wait on their labs: they get slots of
# their own beside one slot per job for the other tests. Each lab is a whole
# group of six nodes, so a small machine runs fewer of them at once.
labs=${ZUB_LAB_SLOTS:-$((jobs >= 4 ? 5 : 3))}
printf '{"version": {"major": 1, "minor": 0}, "local": [{"labs": [{"id": "0", "slots": %d}]}]}\n' "$labs" \
  > lab-slots.json
ctest --output-on-failure -j "$((jobs + labs))" --resource-spec-file lab-slots.json "$@"
