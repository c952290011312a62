#!/usr/bin/env bash
# Runs a Windows program under Wine with a private X server, in a Wine session of its own: Wine's
# desktop process takes the display of the session's first program, so a session that a program
# without a display began cannot show windows. The session ends with the program, so the suites
# after it begin their own. Run it alone (RUN_SERIAL): it stops the prefix's server.
# Usage: gui_session.sh WIN_BUILD PROGRAM [ARG...]. Exit 77 (skipped) when Xvfb is missing.
set -uo pipefail
command -v Xvfb >/dev/null 2>&1 || { echo "gui_session: skipped, Xvfb is not installed"; exit 77; }
win_build=${1:?usage: gui_session.sh WIN_BUILD PROGRAM [ARG...]}
shift
source "$(dirname "$0")/../../scripts/wine_ports.sh"
wine_prefix "$win_build"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-display.XXXXXX")
# -noreset: the server stays up between the program's connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
server=$!
trap 'wine_stop; kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "gui_session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display")
wine_stop
wine "$@"
