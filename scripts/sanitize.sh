#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole test suite there: the unit tests and the
# whole-program tests, which then start the sanitized server. JOBS sets the
# build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DTARNBROOK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan -j"${JOBS:-$(nproc)}"

# The desktop window loads system libraries that keep a buffer to the end
# (D-Bus through Qt); those leaks are not ours.
cat >build-asan/lsan-suppressions.txt <<'LIST'
leak:libdbus-1.so
LIST

# The first report ends the process with a failing status; the whole-program
# harness also fails a test whose server printed a report on standard error.
# (No strict_string_checks: it misreads the legal strndup of an unterminated
# buffer in libxkbcommon-x11 as an overflow.)
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"
export LSAN_OPTIONS="exitcode=86:suppressions=$PWD/build-asan/lsan-suppressions.txt"
cd build-asan
ctest --output-on-failure -j2 --timeout 900
