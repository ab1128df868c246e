#!/usr/bin/env bash
# Runs every fuzzing target for a while, one after another, and fails when
# any of them met a crash, leak, time-out or failed check.
#   run_targets.sh SECONDS CORPUS_DIR WORK_DIR BIN_DIR
# CORPUS_DIR/<target>/ holds the committed seeds, which are only read; new
# inputs, the log and any crash file go to WORK_DIR/<target>/.
set -euo pipefail
seconds="$1" seeds="$2" work="$3" bin="$4"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

summary=() failed=0
for dir in "$seeds"/*/; do
  name="$(basename "$dir")"
  out="$work/$name"
  mkdir -p "$out/corpus"
  echo "== fuzz_$name for ${seconds}s"
  # libFuzzer writes new inputs only to the first corpus folder.
  if "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$out/" "$out/corpus" "$dir" >"$out/log" 2>&1; then
    verdict="no crash"
  else
    tail -n 60 "$out/log"
    verdict="FAILED (input and log in $out/)"
    failed=1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/log")"
  summary+=("fuzz_$name: ${runs:-?} executions, ${rate:-?} exec/s, $verdict")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
