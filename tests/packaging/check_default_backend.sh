#!/usr/bin/env bash
# check_default_backend.sh INSTALLED_FLASH BUILT_FLASH
# Which programmer qarm_flash drives when nobody names one: the attached
# hardware (auto) when installed, also when it cannot tell its own folder
# because /proc is not there (a chroot, a container); the simulator only in
# its build folder; what OSTRAVE_BACKEND says always. The simulated
# programmer holds a 2 MiB chip and the simulated CH347, which auto takes
# first, a 4 MiB one, so `detect` shows which was taken, and no real
# programmer on this machine is touched. /proc is hidden by mounting an
# empty tmpfs over it in a mount namespace of its own (unshare, as root);
# without that the check is skipped. The loader needs /proc to expand the
# program's $ORIGIN, so there LD_LIBRARY_PATH stands in for it, as the system
# library folder does for the Debian package.
set -uo pipefail
installed=$1 built=$2
skip=77

if ! unshare --mount --fork sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  echo "cannot hide /proc here (unshare --mount needs root): skipped"
  exit "$skip"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brevix-backend-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programmer's lock file goes into the work folder, not the system's.
mkdir -m 700 "$work/run"
head -c 2097152 /dev/zero | tr '\0' '\377' >"$work/sim.bin"
head -c 4194304 /dev/zero | tr '\0' '\377' >"$work/ch347.bin"
libraries=$(cd "$(dirname "$installed")/../lib" && pwd)

# detect PROGRAM PROC BACKEND: the chip size in MiB that qarm_flash detect
# reports.
detect() {
  local program=$1 proc=$2 backend=$3
  local -a run=(env -u OSTRAVE_BACKEND OSTRAVE_SIM_CHIP="$work/sim.bin" OSTRAVE_CH347_SIM_CHIP="$work/ch347.bin"
                XDG_RUNTIME_DIR="$work/run")
  [ "$backend" = - ] || run+=(OSTRAVE_BACKEND="$backend")
  if [ "$proc" = hidden ]; then
    run+=(LD_LIBRARY_PATH="$libraries" unshare --mount --fork sh -c 'mount -t tmpfs none /proc && exec "$0" detect' "$program")
  else
    run+=("$program" detect)
  fi
  "${run[@]}" 2>&1 | sed -n 's/.* \([0-9][0-9]*\) MiB .*/\1/p' | head -n 1
}

failures=0
# program, /proc, OSTRAVE_BACKEND ("-": unset), MiB wanted, why
while read -r which proc backend wanted why; do
  program=$installed
  [ "$which" = built ] && program=$built
  got=$(detect "$program" "$proc" "$backend")
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: $which qarm_flash, /proc $proc, OSTRAVE_BACKEND=$backend: detected '$got' MiB, wanted $wanted MiB ($why)" >&2
    failures=1
  fi
done <<'CASES'
installed shown  -     4 auto when installed
installed hidden -     4 auto when the program cannot tell its folder
installed hidden sim   2 what the user says stands
built     shown  -     2 the simulator in the build folder
built     shown  ch347 4 what the user says stands
CASES
[ "$failures" -eq 0 ] && echo "qarm_flash takes auto unless it knows it is in its build folder"
exit "$failures"
