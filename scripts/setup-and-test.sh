#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite.
#   bash scripts/setup-and-test.sh [--sanitize | --tsan] [extra CMake arguments...]
# Release into build/; with --sanitize, AddressSanitizer and
# UndefinedBehaviorSanitizer (RelWithDebInfo) into build-asan/; with --tsan,
# ThreadSanitizer into build-tsan/, building and running only the tests
# labelled "threads".
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sanitize=0
tsan=0
cmake_args=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=1 ;;
        --tsan) tsan=1 ;;
        *) cmake_args+=("$arg") ;;
    esac
done

bash scripts/install-deps.sh

if [ "$tsan" -eq 1 ]; then
    # The races left on purpose (single values written whole) are listed, so
    # anything else fails the run.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan-suppressions.txt"
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_TSAN=ON -DMORVEL_BUILD_BENCH=OFF "${cmake_args[@]}"
    cmake --build build-tsan -j2 --target plugin_thread_tests editor_threads_tests
    ctest --test-dir build-tsan --output-on-failure -L threads
    exit 0
fi

if [ "$sanitize" -eq 1 ]; then
    build=build-asan
    cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_SANITIZE=ON "${cmake_args[@]}")
    # Leak checking needs ptrace-free process control, which some sandboxes
    # deny; try it on a tiny program first and only ask for it where it works.
    probe_dir="$(mktemp -d)"
    trap 'rm -rf "$probe_dir"' EXIT
    echo 'int main() { return 0; }' >"$probe_dir/probe.cpp"
    leaks=0
    if c++ -fsanitize=address "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2>/dev/null &&
        ASAN_OPTIONS=detect_leaks=1 "$probe_dir/probe" >/dev/null 2>&1; then
        leaks=1
    fi
    export ASAN_OPTIONS="detect_leaks=$leaks"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    echo "setup-and-test: sanitizers on (leak detection: $leaks)"
else
    build=build
    cmake_args=(-DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}")
fi

cmake -S . -B "$build" "${cmake_args[@]}"
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure -j2
