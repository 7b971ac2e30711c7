#!/usr/bin/env bash
# check_engine_includes.sh SOURCE_DIR
# The engine that qarm_flash shares with the window (app/chip) and qarm_flash
# itself (cli/) include nothing of the application beyond app/chip (and the
# modification log's escape of names, which goes with it): the window must
# stay out of the engine.
set -uo pipefail
root=$1
found=$(grep -rnE '#include "app/' "$root/app/chip" "$root/cli" | grep -vE '#include "app/(chip/|image/log_escape\.h)' || true)
if [ -n "$found" ]; then
  echo "FAIL: the engine or qarm_flash reaches beyond app/chip:" >&2
  echo "$found" >&2
  exit 1
fi
