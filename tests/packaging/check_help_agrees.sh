#!/usr/bin/env bash
# check_help_agrees.sh PROGRAM PAGE
# The program's --help and its manual page (the roff source) name the same
# long options, --help names every command of the page's synopsis, and the
# page names every environment variable --help does. An empty PROGRAM (not
# built here) skips the check.
set -uo pipefail
program=$1 page=$2
skip=77

if [ -z "$program" ]; then
  echo "not built here: nothing to compare $page with"
  exit "$skip"
fi

help=$("$program" --help 2>&1)
status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: $program --help ended with $status" >&2
  exit 1
fi

# roff writes a minus as "\-"; the page's own --help needs no mention in
# the help text.
page_text=$(sed 's/\\-/-/g' "$page")
long_options() { grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' | LC_ALL=C sort -u; }

failures=0
if ! diff <(long_options <<<"$page_text") <(long_options <<<"$help") >&2; then
  echo "FAIL: the long options of $page (<) and of --help (>) differ" >&2
  failures=1
fi

# The synopsis: ".B <command>" lines after ".RI [ options ]".
commands=$(awk '/^\.SH SYNOPSIS/ { in_synopsis = 1; next } /^\.SH/ { in_synopsis = 0 }
                in_synopsis && previous ~ /options/ && $1 == ".B" { print $2 } { previous = $0 }' "$page")
if [ -z "$commands" ]; then
  echo "FAIL: no commands found in the synopsis of $page" >&2
  failures=1
fi
for command in $commands; do
  grep -qw -- "$command" <<<"$help" || { echo "FAIL: --help does not name the command $command" >&2; failures=1; }
done
for variable in $(grep -oE '\b(OSTRAVE|BREVIX)_[A-Z0-9_]+' <<<"$help" | LC_ALL=C sort -u); do
  grep -qw -- "$variable" <<<"$page_text" || { echo "FAIL: $page does not name $variable, which --help does" >&2; failures=1; }
done
exit "$failures"
