#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ with clang++ and runs each for
# FUZZ_SECONDS (default 60) on a copy of its seeds from tests/fuzz/corpus/.
# A crash, a sanitizer report or a broken invariant fails the script; the
# input that did it is kept and its path printed. JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(request_reader url_decode normalize_path range_and_host settings connection)

# The targets need no desktop window.
cmake -S . -B build-fuzz -DTARNBROOK_FUZZ=ON -DTARNBROOK_GUI=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarnbrook-fuzz.XXXXXX")"
summary=()
failed=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/found"
  cp tests/fuzz/corpus/"$target"/* "$dir/corpus/"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10
           -artifact_prefix="$dir/found/")
  # Requests go up to the reader's size limit and past it.
  [ "$target" = request_reader ] && options+=(-max_len=20000)
  echo "== fuzz_$target for ${seconds} s"
  if build-fuzz/tests/fuzz/fuzz_"$target" "${options[@]}" "$dir/corpus" >"$dir/log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")"
    summary+=("fuzz $target: passed, ${runs:-?} inputs in ${seconds} s")
  else
    failed=1
    tail -n 40 "$dir/log"
    reason="$(grep -m1 -aE 'invariant broken|ERROR: |runtime error' "$dir/log" || echo "exit status")"
    found="$(find "$dir/found" -type f -print -quit)"
    summary+=("fuzz $target: FAILED ($reason) input: ${found:-none} log: $dir/log")
  fi
done

echo "== fuzzing results"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "inputs and logs kept in $work" >&2
  exit 1
fi
rm -rf "$work"
