#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer under the address and
# undefined-behaviour sanitizers. Each folder tests/fuzz/<target>/ holds
#   fuzz.cpp       the libFuzzer entry
#   target.conf    the sources it links, pkg-config packages, libFuzzer options
#   tokens.dict    protocol tokens for the mutator
#   seeds/         a small corpus from real exchanges
#   regressions/   inputs of fixed findings, replayed before every run
#   pending/       (rare) inputs of a finding whose fix is still under way;
#                  while it has any, the target fuzzes in fork mode and only
#                  counts running out of memory or time instead of failing.
# Targets run side by side, as many at once as there are cores, each for the
# same time, so the stage takes about ceil(targets / cores) times that.
#
# Usage: fuzz.sh BUILD_DIR RESULTS_DIR
#   QUIBEL_FUZZ_SECONDS  fuzzing time per target (default 60)
#   QUIBEL_FUZZ_TARGETS  the targets to run (default: every folder of tests/fuzz)
# Writes RESULTS_DIR/fuzz.json, one passed or failed case per target. What a
# run finds is left in BUILD_DIR/fuzz/<target>/ (crash-*, oom-*, timeout-*, leak-*).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
results="${2:?results folder}"
seconds="${QUIBEL_FUZZ_SECONDS:-60}"
work="$build/fuzz"
report="$results/fuzz.json"
mkdir -p "$work" "$results"

if [[ -n "${QUIBEL_FUZZ_TARGETS:-}" ]]; then
  read -ra targets <<<"$QUIBEL_FUZZ_TARGETS"
else
  targets=()
  for folder in "$root"/tests/fuzz/*/; do targets+=("$(basename "$folder")"); done
fi
cores=$(nproc)
at_once=$((cores < ${#targets[@]} ? cores : ${#targets[@]}))

write_report() {
  local passed=$1 failed=$2 success=false
  [[ $failed -eq 0 ]] && success=true
  printf '{"numPassedTests":%d,"numFailedTests":%d,"success":%s}\n' "$passed" "$failed" "$success" >"$report"
}

cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cxx" ]]; then
  echo "fuzz: clang++ is missing (scripts/packages/test/test.apt lists it)" >&2
  write_report 0 "${#targets[@]}"
  exit 0
fi
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I "$root/src" -I "$root/tests/fuzz")

# Files of a folder, none when it is missing or empty.
files_in() { [[ -d "$1" ]] && find "$1" -maxdepth 1 -type f ! -name '.*' | sort; }

# Compiles tests/fuzz/NAME into BUILD_DIR/fuzz/NAME/fuzzer; the log is build.log.
build_target() {
  local name=$1 dir="$work/$1" sources=() packages=() source object objects=()
  # shellcheck source=/dev/null
  source "$root/tests/fuzz/$name/target.conf"
  mkdir -p "$dir/obj"
  : >"$dir/build.log"
  # shellcheck disable=SC2207
  local cflags=($(pkg-config --cflags "${packages[@]}")) libs=($(pkg-config --libs "${packages[@]}"))
  for source in "tests/fuzz/$name/fuzz.cpp" "${sources[@]}"; do
    object="$dir/obj/$(echo "${source%.cpp}" | tr / _).o"
    objects+=("$object")
    "$cxx" "${flags[@]}" "${cflags[@]}" -c "$root/$source" -o "$object" >>"$dir/build.log" 2>&1 || return 1
  done
  "$cxx" "${flags[@]}" "${objects[@]}" "${libs[@]}" -o "$dir/fuzzer" >>"$dir/build.log" 2>&1
}

# Replays the regressions, then fuzzes; leaves "passed..." or the reason in outcome.
run_target() {
  local name=$1 dir="$work/$1" here="$root/tests/fuzz/$1" options=() seeds=() regressions=() pending=()
  # shellcheck source=/dev/null
  source "$here/target.conf"
  local fuzzer=(env UBSAN_OPTIONS=print_stacktrace=1 "$dir/fuzzer" "${options[@]}")
  if ! build_target "$name"; then
    echo "failed: it did not build (see $dir/build.log)" >"$dir/outcome"
    return
  fi
  mapfile -t regressions < <(files_in "$here/regressions")
  if [[ ${#regressions[@]} -gt 0 ]] && ! "${fuzzer[@]}" "${regressions[@]}" >"$dir/regressions.log" 2>&1; then
    echo "failed: a regression input fails again (see $dir/regressions.log)" >"$dir/outcome"
    return
  fi
  local mode=() input
  mapfile -t pending < <(files_in "$here/pending")
  if [[ ${#pending[@]} -gt 0 ]]; then
    mode=(-fork=1 -ignore_ooms=1 -ignore_timeouts=1)
    for input in "${pending[@]}"; do
      if "${fuzzer[@]}" -timeout=5 "$input" >"$dir/pending.log" 2>&1; then
        echo "fuzz: $name: pending/$(basename "$input") passes now: move it to regressions/"
      fi
    done
  fi
  mkdir -p "$dir/corpus"
  local corpora=("$dir/corpus") folder
  for folder in "$here/seeds" "${seeds[@]/#/$root/}"; do [[ -d "$folder" ]] && corpora+=("$folder"); done
  (cd "$dir" && "${fuzzer[@]}" "${mode[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$here/tokens.dict" -artifact_prefix="$dir/" "${corpora[@]}" >"$dir/run.log" 2>&1)
  local status=$? counts
  if [[ ${#pending[@]} -gt 0 ]]; then
    # Fork mode exits with its last job's code; only its counts tell.
    counts=$(grep -oP 'oom/timeout/crash: \K[0-9]+/[0-9]+/[0-9]+' "$dir/run.log" | tail -n 1)
    if [[ -n "$counts" && ${counts##*/} -eq 0 ]]; then
      echo "passed, fix pending: out of memory/time ${counts%/*} times (see $dir/run.log)" >"$dir/outcome"
    else
      echo "failed: a crash (see $dir/run.log)" >"$dir/outcome"
    fi
  elif [[ $status -ne 0 ]]; then
    echo "failed: exit $status (see $dir/run.log)" >"$dir/outcome"
  else
    echo passed >"$dir/outcome"
  fi
}

# Runs in the one-process mode print a final count; fork mode prints a count per line.
run_count() {
  local log="$1/run.log"
  grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$log" | tail -n 1 ||
    grep -oP '^#\K[0-9]+' "$log" | tail -n 1
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $at_once at once, built with $cxx"
started=$SECONDS
for name in "${targets[@]}"; do
  mkdir -p "$work/$name"
  rm -f "$work/$name/outcome"
  while [[ $(jobs -rp | wc -l) -ge $at_once ]]; do wait -n; done
  run_target "$name" &
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  dir="$work/$name"
  outcome=$(cat "$dir/outcome" 2>/dev/null || echo "failed: it left no outcome")
  runs=$(run_count "$dir" 2>/dev/null)
  echo "fuzz: $name: ${runs:-0} runs, $outcome"
  if [[ $outcome == passed* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -n 30 "$dir/run.log" "$dir/regressions.log" 2>/dev/null >&2
  fi
done
echo "fuzz: stage took $((SECONDS - started))s"
write_report "$passed" "$failed"
exit 0
