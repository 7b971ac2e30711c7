#!/usr/bin/env bash
# check_case_names.sh TEST-PROGRAM...: every parameterised case of the
# programs shows as its label, never as the bytes of its parameter (which
# hold addresses and change from run to run).
set -euo pipefail
status=0
for program in "$@"; do
  if "$program" --gtest_list_tests | grep -F -- '-byte object' >&2; then
    echo "$(basename "$program"): cases above print their parameter's bytes" >&2
    status=1
  fi
done
exit "$status"
