#!/usr/bin/env bash
# check_readme_session.sh README BUILD_DIR
# Runs the README's qarm_flash session (the code block after the line
# "<!-- qarm_flash session") as a user types it at the top of a clone: each
# "$ " line in one shell, in order, with nothing of the simulator set
# beforehand, and compares what each prints (stdout and stderr together)
# with the lines the README shows below it. Times ("in 0.3 s") may differ.
# The first line, the build, is not run again: BUILD_DIR is that build,
# seen as build/ of the clone.
set -uo pipefail
readme=$1 build=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevix-readme-session-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/top" "$scratch/runtime" "$scratch/tmp"
ln -s "$build" "$scratch/top/build"

session=$(awk '/^<!-- qarm_flash session/ { found = 1; next }
               found && /^```/ { if (inside) exit; inside = 1; next }
               inside { print }' "$readme")
if [ -z "$session" ]; then
  echo "FAIL: no qarm_flash session in $readme" >&2
  exit 1
fi

# The script: a marker before each command (which keeps the status of the
# command before it, for "echo $?"), then the command as written.
script="$scratch/session.sh"
expected="$scratch/expected"
: >"$script"
: >"$expected"
n=0
while IFS= read -r line; do
  if [[ "$line" == '$ '* ]]; then
    command=${line#'$ '}
    n=$((n + 1))
    echo "@@ $n" >>"$expected"
    [[ "$command" == cmake* ]] && command=:  # the build: BUILD_DIR is it
    printf 'status=$?; echo "@@ %d"; (exit $status)\n%s\n' "$n" "$command" >>"$script"
  else
    printf '%s\n' "$line" >>"$expected"
  fi
done <<<"$session"

mask() { sed -E 's/ in [0-9]+(\.[0-9]+)? s$/ in N s/; s/ in [0-9]+:[0-9]{2}$/ in N s/'; }

actual="$scratch/actual"
(cd "$scratch/top" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch" TMPDIR="$scratch/tmp" \
  XDG_RUNTIME_DIR="$scratch/runtime" LANG=C.UTF-8 bash "$script" >"$actual" 2>&1)
if ! diff <(mask <"$expected") <(mask <"$actual") >&2; then
  echo "FAIL: the README's qarm_flash session (<) is not what it prints (>)" >&2
  exit 1
fi
echo "the README's qarm_flash session prints what it shows ($n commands)"
