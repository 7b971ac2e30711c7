#!/usr/bin/env bash
# build_and_run.sh PREFIX CC OUT EXAMPLES: builds the README's C example
# (send.c) against the libraries installed in PREFIX the way a user would,
# with pkg-config, and runs it with COM1 mapped to a port that does not
# exist: it must end with libtovrel's text of libcomm's failure. Then builds
# libcomm's examples from EXAMPLES, the USB drive one with nothing but
# `pkg-config comm` (the handle calls it makes come with libcomm's
# requirements), and runs that one.
set -euo pipefail
prefix=$1 cc=$2 out=$3 examples=$4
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

build() {  # build SOURCE PACKAGES...
  local source=$1
  shift
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror "$examples/$source.c" -o "$out/$source" \
    $(pkg-config --cflags --libs "$@") -Wl,-rpath,"$libdir"
}
build open_close comm tovrel
build serial_loop comm tovrel
build usb_drive comm
# Whatever drives this machine has: none, or the first one's identity.
"$out/usb_drive" | tee "$out/usb_drive.out"
if ! grep -Eq '^(no USB drive|USB0: vendor "[^"]*", product)' "$out/usb_drive.out"; then
  echo "usb_drive said something else" >&2
  exit 1
fi
