#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan into
# build-fuzz/ and runs them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]  fuzzes each target for SECONDS
#                                          (default 60); a crash, hang or leak
#                                          found is kept in fuzz/regressions/<target>/
#   scripts/fuzz.sh --regress [TARGET...]  runs each target once over its seed
#                                          corpus and every past finding; fails
#                                          on any crash
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVEL_FUZZ_BUILD_DIR:-$top/build-fuzz}

regress=0
seconds=60
if [[ "${1:-}" == "--regress" ]]; then
  regress=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$top"/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DQUORVEL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

failed=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/fuzz_$t
  seeds=$top/fuzz/corpus/$t
  found=$top/fuzz/regressions/$t
  mkdir -p "$found"
  # The target's scratch directories go here, not into the shared /tmp.
  export TMPDIR=$build/tmp/$t
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  if ((regress)); then
    mapfile -t inputs < <(find "$seeds" "$found" -type f ! -name '.*' 2>/dev/null | sort)
    if ((${#inputs[@]} == 0)); then
      echo "fuzz: $t has no inputs" >&2
      failed+=("$t")
      continue
    fi
    echo "fuzz: $t over ${#inputs[@]} inputs"
    if ! "$exe" -timeout=30 -timeout_exitcode=77 -rss_limit_mb=4096 "${inputs[@]}" >"$build/$t.log" 2>&1; then
      tail -n 60 "$build/$t.log" >&2
      failed+=("$t")
    fi
  else
    # New inputs grow a working corpus beside the build; the seeds stay as committed.
    work=$build/corpus/$t
    mkdir -p "$work"
    echo "fuzz: $t for ${seconds}s"
    if ! "$exe" -max_total_time="$seconds" -timeout=10 -timeout_exitcode=77 -rss_limit_mb=4096 \
        -artifact_prefix="$found/" -print_final_stats=1 "$work" "$seeds" >"$build/$t.log" 2>&1; then
      tail -n 60 "$build/$t.log" >&2
      failed+=("$t")
    fi
  fi
  rm -rf "$TMPDIR"
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (logs in $build/, findings in fuzz/regressions/)" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
