#!/usr/bin/env bash
# Runs a command with a private X server of its own (Windows programs under Wine make their
# windows on it; its screen XVFB_SCREEN, 1280x1024x24 unless set), and ends the server after
# it. Exit 77 (skipped) when Xvfb is missing.
# Usage: with_display.sh COMMAND [ARG...]
set -uo pipefail
command -v Xvfb >/dev/null 2>&1 || { echo "with_display: skipped, Xvfb is not installed"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-display.XXXXXX")
# -noreset: the server stays up between the command's connections.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "with_display: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$scratch/display") "$@"
