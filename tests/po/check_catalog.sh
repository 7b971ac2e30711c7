#!/usr/bin/env bash
# The English catalog is complete and in step with the code: every text of
# the window marked for it (po/extract) has an English form that is not
# fuzzy, the catalog has no entry the code no longer shows, and no English
# form holds Chinese but the original's own language name ("中文").
# Usage: check_catalog.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
mkdir -p "$work"
template=$work/qarm_brevix.pot
catalog=$source_dir/po/en.po
fail=0

"$source_dir/po/extract" "$template" 2>/dev/null

# Every text the code shows has its English form.
if ! msgcmp "$catalog" "$template"; then
  echo "check_catalog: texts of the window without an English form (above)" >&2
  fail=1
fi
# Every entry of the catalog is still shown somewhere.
if ! msgcmp --use-untranslated "$template" "$catalog"; then
  echo "check_catalog: entries of po/en.po that the window no longer shows (above)" >&2
  fail=1
fi
fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$catalog" | grep -c '^msgid ' || true)
if [ "$fuzzy" -gt 0 ]; then
  echo "check_catalog: $fuzzy fuzzy entries in po/en.po" >&2
  fail=1
fi
# The English forms, one a line: none but the language's name holds Chinese.
msgexec -i "$catalog" sh -c 'cat; echo' >"$work/english.txt"
chinese=$(grep -P '[\x{3000}-\x{303F}\x{3400}-\x{9FFF}\x{FF00}-\x{FFEF}]' "$work/english.txt" | grep -v '^中文 (Chinese)$' || true)
if [ -n "$chinese" ]; then
  echo "check_catalog: English forms that hold Chinese:" >&2
  echo "$chinese" >&2
  fail=1
fi
msgfmt --check --output-file=/dev/null "$catalog" || fail=1
exit $fail
