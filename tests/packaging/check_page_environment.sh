#!/usr/bin/env bash
# check_page_environment.sh README PAGE SOURCES [NAME...]
# The ENVIRONMENT section of the manual page PAGE (its roff source) names
# every environment variable the README names, and names no OSTRAVE_ or
# BREVIX_ variable that the code does not read. A README name counts as a
# variable when the code below SOURCES reads it (it appears there as a
# string, "NAME"), which leaves out the C constants the README mentions.
# The NAMEs given are read by nothing that the page's program runs (libcomm
# for its C callers) and may be left out. The page's header carries a date.
set -uo pipefail
readme=$1 page=$2 sources=$3
shift 3
not_the_programs=" $* "

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=1
}

names() { grep -oE '\b(OSTRAVE|BREVIX)_[A-Z0-9_]+\b' | LC_ALL=C sort -u; }
read_by_the_code() {
  grep -rqF --include='*.c' --include='*.cpp' --include='*.h' -- "\"$1\"" \
    "$sources"/app "$sources"/cli "$sources"/devices "$sources"/platform "$sources"/comm "$sources"/msg 2>/dev/null
}

# roff writes a minus as "\-".
environment=$(sed 's/\\-/-/g' "$page" | awk '/^\.SH ENVIRONMENT/ { on = 1; next } /^\.SH/ { on = 0 } on')
if [ -z "$environment" ]; then
  echo "FAIL: $page has no ENVIRONMENT section" >&2
  exit 1
fi

checked=0
for name in $(names <"$readme"); do
  read_by_the_code "$name" || continue
  checked=$((checked + 1))
  [[ "$not_the_programs" == *" $name "* ]] && continue
  grep -qw -- "$name" <<<"$environment" || fail "$page does not name $name, which $readme does"
done
[ "$checked" -gt 0 ] || fail "no variable of $readme is read by the code below $sources (wrong folder?)"

for name in $(names <<<"$environment"); do
  read_by_the_code "$name" || fail "$page names $name, which nothing reads"
done

head -n 1 "$page" | grep -Eq '^\.TH [A-Z_]+ [0-9] "[^"]+" ' || fail "$page carries no date: $(head -n 1 "$page")"

[ "$failures" -eq 0 ] && echo "$(basename "$page"): the $checked variables of $(basename "$readme") are named"
exit "$failures"
