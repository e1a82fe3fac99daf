#!/usr/bin/env bash
# The sanitizer builds, with clang: everything under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report ends the program) into build-asan/, with the fuzz
# targets, running the unit and widget tests and the fuzz replays; then, under ThreadSanitizer in
# build-tsan/, the tests of the program's other threads: the sound layer's (PortAudio's
# callbacks) and the recordings' (the disk sync worker). Arguments go to the ctest run's
# selection (-R ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export CC=clang-14 CXX=clang++-14
source "$root/scripts/sanitizers/env.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan)"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_WERROR=OFF \
      -DVP_SANITIZE=address,undefined -DVP_FUZZ=ON >/dev/null
cmake --build "$root/build-asan" --parallel
# Unit, widget and fuzz replay tests; the end-to-end tests run the uninstrumented program.
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$(nproc)" -LE e2e -E '^e2e_' "$@")

echo "== ThreadSanitizer build of the threaded parts' tests (build-tsan)"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_WERROR=OFF \
      -DVP_SANITIZE=thread >/dev/null
tsan_tests=(tests/platform/test_sound tests/audio/test_recording tests/panel/test_panel_recording)
cmake --build "$root/build-tsan" --parallel --target "${tsan_tests[@]##*/}"
for test in "${tsan_tests[@]}"; do
    "$root/build-tsan/$test"
done
