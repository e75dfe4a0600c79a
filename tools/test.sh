#!/usr/bin/env bash
# Installs what the build and the tests need, checks the layout of the
# sources, builds with warnings as errors, and runs the whole suite through
# CTest: the normal build, the sanitizer build, and short fuzz runs. A real
# Firebird 3.0 server and a 4.0 server on loopback serve the client-server and
# fault tests; they are started here and stopped at the end, also on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
jobs="$(nproc)"

echo "== layout"
tools/format.sh --check

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

echo "== clang-tidy (the program's sources changed since main)"
tools/tidy.sh

# Debian 13's Firebird 4.0 server in a root folder of its own, made once and
# kept in a cache folder outside the clone (tools/fb4root.sh).
echo "== Firebird servers"
tools/fbserver.sh start
trap 'tools/fbserver.sh stop; tools/fbserver4.sh stop' EXIT
KELVORA_TEST_SERVER4_PORT=$(tools/fbserver4.sh start)
export KELVORA_TEST_SERVER4_PORT KELVORA_TEST_SERVER=1 KELVORA_TEST_BROWSER=1 QT_QPA_PLATFORM=offscreen

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVORA_SANITIZE=ON -DKELVORA_BUILD_BENCH=OFF \
  -DKELVORA_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzz smoke runs"
KELVORA_FUZZ_SERVERS="localhost/$KELVORA_TEST_SERVER4_PORT:" tools/fuzz.sh smoke
