#!/usr/bin/env bash
# Fuzzes raw message parsing for a bounded time with libFuzzer under address
# and undefined-behaviour sanitizers, seeded from the parsing fixtures.
# Usage: fuzz_parse.sh BUILD_DIR RESULTS_DIR   (QUIBEL_FUZZ_SECONDS, default 60)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?build folder}"
results="${2:?results folder}"
seconds="${QUIBEL_FUZZ_SECONDS:-60}"
work="$build/fuzz-parse"
report="$results/fuzz-parse.json"
mkdir -p "$work" "$results"

finish() {
  local passed=$1 failed=$2
  local success=false
  [[ $failed -eq 0 ]] && success=true
  printf '{"numPassedTests":%d,"numFailedTests":%d,"success":%s}\n' "$passed" "$failed" "$success" >"$report"
  exit 0
}

cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cxx" ]]; then
  echo "fuzz_parse: clang++ is missing (scripts/packages/test.apt lists it)" >&2
  finish 0 1
fi

sources=(
  "$root/tests/fuzz/parse_fuzz.cpp"
  "$root/src/message/parse.cpp" "$root/src/message/header_fields.cpp"
  "$root/src/message/mime_access.cpp" "$root/src/message/body_parts.cpp"
  "$root/src/message/html_text.cpp" "$root/src/message/inline_images.cpp" "$root/src/message/base64.cpp"
  "$root/src/store/records.cpp" "$root/src/platform/text/utf8.cpp"
)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I "$root/src")
# shellcheck disable=SC2207
libs=($(pkg-config --libs gmime-3.0 glib-2.0 libxml-2.0))
echo "fuzz_parse: building with $cxx"
# One compiler per source at once, then one link.
mkdir -p "$work/obj"
pids=()
objects=()
for source in "${sources[@]}"; do
  object="$work/obj/$(basename "${source%.cpp}").o"
  objects+=("$object")
  "$cxx" "${flags[@]}" $(pkg-config --cflags gmime-3.0 glib-2.0 libxml-2.0) -c "$source" -o "$object" \
    2>"$object.log" &
  pids+=($!)
done
built=true
for pid in "${pids[@]}"; do wait "$pid" || built=false; done
if ! $built || ! "$cxx" "${flags[@]}" "${objects[@]}" "${libs[@]}" -o "$work/parse_fuzz" 2>"$work/build.log"; then
  cat "$work"/obj/*.log "$work/build.log" >&2
  finish 0 1
fi

corpus="$work/corpus"
mkdir -p "$corpus"
cp "$root"/tests/message/fixtures/*.eml "$corpus/"

echo "fuzz_parse: running for ${seconds}s"
(cd "$work" && UBSAN_OPTIONS=print_stacktrace=1 \
  ./parse_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=65536 \
  -dict="$root/tests/fuzz/mime.dict" -print_final_stats=1 "$corpus" >"$work/run.log" 2>&1)
status=$?
tail -n 15 "$work/run.log"
if [[ $status -ne 0 ]]; then
  echo "fuzz_parse: failed (exit $status); reproducers in $work, log in $work/run.log" >&2
  finish 0 1
fi
finish 1 0
