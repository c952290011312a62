#!/usr/bin/env bash
# tq5md-agent's systemd unit as the package installs it: `cmake --install` into a temporary
# root, then systemd-analyze, which needs no running systemd for these: `verify` loads the unit
# with the installed tree as its root (the program it starts must be there and executable, its
# manual page must be found, and any key or value systemd does not take is a warning, which
# fails here), and `security --offline=yes` rates its exposure, which must be OK or better.
# Usage: agent_unit_test.sh BUILD_DIR. Exit 0 passed, 1 failed.
set -uo pipefail

build_arg=${1:?usage: agent_unit_test.sh BUILD_DIR}
build=$(cd "$build_arg" && pwd) || { echo "agent unit: no build folder $build_arg" >&2; exit 1; }
unit=tq5md-agent.service
fail() { echo "agent unit: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null 2>&1 || fail "systemd-analyze is not installed (scripts/bootstrap installs systemd)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
    || fail "cmake --install failed: $(tail -n 5 "$work/install.log")"
installed=$root/usr/lib/systemd/system/$unit
[ -f "$installed" ] || fail "the install has no /usr/lib/systemd/system/$unit"
# What the agent is run as and with, whatever else the unit adds.
for line in 'ExecStart=/usr/bin/tq5md-agent --config /etc/tq5md/agent.conf' DynamicUser=yes \
    SupplementaryGroups=dialout NoNewPrivileges=yes ProtectSystem=strict Restart=on-failure \
    WantedBy=multi-user.target; do
    grep -qxF "$line" "$installed" || fail "expected the line '$line' in the unit: $(cat "$installed")"
done

# The targets the unit orders itself after and is wanted by are the system's: this machine's
# units beside the installed one, as on a system the package is installed on.
system_units=/usr/lib/systemd/system
[ -f "$system_units/multi-user.target" ] || fail "no $system_units/multi-user.target on this machine"
cp -an "$system_units/." "$root/usr/lib/systemd/system/"
MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "$unit" >"$work/verify.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "systemd-analyze verify failed ($status): $(cat "$work/verify.out")"
[ ! -s "$work/verify.out" ] || fail "systemd-analyze verify warns: $(cat "$work/verify.out")"

# The figure and its name from the summary line, e.g. "→ Overall exposure level for
# tq5md-agent.service: 1.6 OK 🙂"; systemd names 1.0 to 4.9 OK, under 1.0 SAFE, 0.0 PERFECT.
systemd-analyze security --offline=yes --root="$root" "$unit" >"$work/security.out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "systemd-analyze security failed ($status): $(cat "$work/security.out")"
summary=$(grep -a "Overall exposure level for $unit: " "$work/security.out")
[ -n "$summary" ] || fail "systemd-analyze security gave no overall exposure: $(cat "$work/security.out")"
read -r figure rating _ <<<"${summary##*: }"
[[ "$figure" =~ ^[0-9]+\.[0-9]$ ]] || fail "cannot read the exposure figure in '$summary'"
case "$rating" in
OK | SAFE | PERFECT) ;;
*) fail "the unit's exposure is $figure $rating, worse than OK: $(grep -a '✗' "$work/security.out")" ;;
esac
[ "${figure%.*}" -lt 5 ] || fail "the unit's exposure $figure is rated $rating, but OK ends below 5.0"

echo "agent unit: passed (verify clean, exposure $figure $rating)"
