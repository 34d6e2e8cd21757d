#!/usr/bin/env bash
# check-imports.sh MAX-BYTES EXE DLL...: the exe imports exactly the DLLs
# named (Windows' own; nothing to install beside it) and is at most
# MAX-BYTES long, as docs/deploying.md says.
set -euo pipefail
max=$1
exe=$2
shift 2
wanted=$(printf '%s\n' "$@" | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]' | sort | tr '\n' ' ')
size=$(stat -c %s "$exe")
status=0
[ "$imports" = "$wanted" ] || { echo "$(basename "$exe") imports $imports, not $wanted"; status=1; }
[ "$size" -le "$max" ] || { echo "$(basename "$exe") is $size bytes, over $max"; status=1; }
[ "$status" -ne 0 ] || echo "$(basename "$exe"): $size bytes (at most $max), imports $imports"
exit "$status"
