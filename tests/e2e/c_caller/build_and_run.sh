#!/usr/bin/env bash
# build_and_run.sh PREFIX CC OUT: builds the README's C example (send.c)
# against the libraries installed in PREFIX the way a user would, with
# pkg-config, and runs it with COM1 mapped to a port that does not exist:
# it must end with libtovrel's text of libcomm's failure.
set -euo pipefail
prefix=$1 cc=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
libdir=$(pkg-config --variable=libdir comm)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "$here/send.c" -o "$out/send" \
  $(pkg-config --cflags --libs comm tovrel) -Wl,-rpath,"$libdir"

printf '[ports]\nCOM1=%s\n' "$out/no-such-port" >"$out/devices.ini"
set +e
BREVIX_DEVICE_MAP="$out/devices.ini" "$out/send" >"$out/stdout" 2>"$out/stderr"
status=$?
set -e
cat "$out/stdout" "$out/stderr"
if [ "$status" -ne 1 ]; then
  echo "send ended with $status, expected 1" >&2
  exit 1
fi
if ! grep -Eq '^COM1: .*COM1' "$out/stderr"; then
  echo "no text of the failed open from libtovrel" >&2
  exit 1
fi
