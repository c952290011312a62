#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own: a silent install puts the
# program, its icon and the uninstaller under Program Files, the shortcut in the all-users Start
# menu and the uninstall entry in the 64-bit registry; the program started from the shortcut asks
# for its port on a first run, stores it in %APPDATA%\tq5m\CV_TQ5M and connects to the Linux
# build's simulator; a silent uninstall then takes away everything it installed and leaves the
# user's settings. An install or an uninstall while the program runs is refused and replaces or
# removes nothing. Before that, the portable zip: one folder with the build's program and the
# read-me; and the setup's icon and version information, read back from its file. Prints how
# long the install and the uninstall took.
# Usage: package_wine.sh WIN_BUILD LINUX_BUILD SETUP ZIP VERSION PUBLISHER. Exit 0 passed,
# 1 failed, 77 skipped (no Wine, Xvfb, openbox or xdotool).
set -uo pipefail

usage="usage: package_wine.sh WIN_BUILD LINUX_BUILD SETUP ZIP VERSION PUBLISHER"
win_build=$(cd "${1:?$usage}" && pwd) || exit 1
build_arg=${2:?$usage}
setup=${3:?$usage}
zip=${4:?$usage}
version=${5:?$usage}
publisher=${6:?$usage}
for tool in wine wineserver winepath openbox strings; do
    command -v "$tool" >/dev/null 2>&1 || { echo "package: skipped, $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../e2e_support.sh"
for package in "$setup" "$zip"; do
    [ -f "$package" ] || { echo "package: $package has not been built (make windows-package)" >&2; exit 1; }
done
[ -f "$win_build/tunerhost.exe" ] || { echo "package: $win_build/tunerhost.exe has not been built" >&2; exit 1; }

source "$(dirname "$0")/../../scripts/wine_ports"
trap 'wine_stop; cleanup' EXIT
# Wine makes desktop entries for the Start menu's shortcuts: in the work folder, not the user's.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

# Milliseconds since some fixed moment, for the timings.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# The key as `reg query` lists it: "NAME TYPE VALUE" a line; empty when there is no such key.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TunerHost'
uninstall_entry() {
    wine reg query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^    \([^ ]*\)    \(REG_[A-Z]*\)    \(.*\)$/\1 \2 \3/p'
}
value_of() { printf '%s\n' "$entry" | sed -n "s/^$1 [A-Z_]* //p"; }
expect_value() {
    local got
    got=$(value_of "$1")
    [ "$got" = "$2" ] || fail "expected $1 '$2' in the uninstall entry, got '$got'"
}

# ---- The portable zip --------------------------------------------------------------------

step="portable zip"
mkdir "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$zip") || fail "could not unpack $zip"
folder=tunerhost-$version-win64
unpacked=$(cd "$work/portable" && find . -type f | sort | tr '\n' ' ')
[ "$unpacked" = "./$folder/README.txt ./$folder/tq5mdctl.exe ./$folder/tunerhost.exe " ] \
    || fail "expected $folder/README.txt, tq5mdctl.exe and tunerhost.exe in the zip, got '$unpacked'"
cmp -s "$win_build/tq5mdctl.exe" "$work/portable/$folder/tq5mdctl.exe" || fail "the zip's tq5mdctl.exe differs from the build's"
cmp -s "$win_build/tunerhost.exe" "$work/portable/$folder/tunerhost.exe" || fail "the zip's tunerhost.exe differs from the build's"
readme=$work/portable/$folder/README.txt
# Notepad's line ends, and what a user of the portable program must know.
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "expected CR LF at the end of every line of README.txt"
for words in "TunerHost $version" '%APPDATA%\tq5m\CV_TQ5M' TQ5M_HOME 'Serial Port Setup' 'Settings > Serial Port' \
    'tq5mdctl.exe --help'; do
    grep -qF "$words" "$readme" || fail "expected '$words' in README.txt"
done

# ---- The setup's own file --------------------------------------------------------------------

step="setup version information"
# Windows' four numbers: the version with zeros added.
quad=$version
while [ "$(printf %s "$quad" | tr -cd . | wc -c)" -lt 3 ]; do quad=$quad.0; done
python3 "$(dirname "$0")/pe_resources.py" "$setup" --icons 16,24,32,48,64,256 --quad "$quad" \
    --string ProductName=TunerHost --string "ProductVersion=$version" --string "FileVersion=$version" \
    --string "CompanyName=$publisher" --string "FileDescription=TunerHost $version setup" >"$work/setup-resources.out" \
    || fail "the setup's icon or version information is not what the build says: $(cat "$work/setup-resources.out")"

# ---- The display, the module, a fresh Wine prefix with the module's port -----------------

start_x_server
openbox >/dev/null 2>"$work/openbox.err" &
pids="$pids $!"
step="Wine prefix"
started=$(now_ms)
wine_prefix "$work" || fail "could not make the Wine prefix $WINEPREFIX"
echo "package: a fresh Wine prefix in $((($(now_ms) - started) / 1000)) s"
# Everything from here is bounded again: making the prefix took its own time.
deadline=$((SECONDS + 200))

"$build/tq5md-sim" --link 4 --log "$work/frames.log" >"$work/sim.out" 2>>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -L "$TQ5M_HOME/devices/com4" || fail "the simulator did not link itself as com4"
wine_map_ports "COM4=$TQ5M_HOME/devices/com4" || fail "could not map COM4 in Wine's registry"
# The simulator found its link through TQ5M_HOME; the Windows program must keep its settings
# where an installed program does.
unset TQ5M_HOME

program_files=$(unix_path 'C:\Program Files')
install_dir=$program_files/TunerHost
shortcut=$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/TunerHost.lnk
settings=$(unix_path "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")/tq5m/CV_TQ5M
[ -d "$program_files" ] && [ -n "$settings" ] || fail "could not find Program Files and %APPDATA% in the prefix"

# ---- Silent install ---------------------------------------------------------------------------

step="silent install"
started=$(now_ms)
wine "$setup" /S >"$work/setup.out" 2>"$work/setup.err" || fail "expected the installer to end with 0, got $?"
install_ms=$(($(now_ms) - started))

step="installed files"
listed=$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')
[ "$listed" = "tq5mdctl.exe tunerhost.exe tunerhost.ico uninstall.exe " ] \
    || fail "expected tq5mdctl.exe, tunerhost.exe, tunerhost.ico and uninstall.exe in $install_dir, got '$listed'"
cmp -s "$win_build/tq5mdctl.exe" "$install_dir/tq5mdctl.exe" || fail "the installed tq5mdctl.exe differs from the build's"
cmp -s "$win_build/tunerhost.exe" "$install_dir/tunerhost.exe" || fail "the installed tunerhost.exe differs from the build's"
[ ! -e "$(unix_path 'C:\Program Files (x86)')/TunerHost" ] || fail "the program went to the 32-bit Program Files"

step="shortcut"
[ -f "$shortcut" ] || fail "expected the shortcut $shortcut"
# The link names its target (a plain string) and its icon (UTF-16).
strings -a "$shortcut" | grep -qiF 'C:\Program Files\TunerHost\tunerhost.exe' \
    || fail "expected the shortcut to start C:\\Program Files\\TunerHost\\tunerhost.exe"
strings -a -el "$shortcut" | grep -qiF 'C:\Program Files\TunerHost\tunerhost.ico' \
    || fail "expected the shortcut's icon C:\\Program Files\\TunerHost\\tunerhost.ico"

step="uninstall entry"
entry=$(uninstall_entry "$uninstall_key")
[ -n "$entry" ] || fail "expected the key $uninstall_key"
expect_value DisplayName TunerHost
expect_value DisplayVersion "$version"
expect_value Publisher "$publisher"
expect_value DisplayIcon 'C:\Program Files\TunerHost\tunerhost.ico'
expect_value InstallLocation 'C:\Program Files\TunerHost'
expect_value UninstallString '"C:\Program Files\TunerHost\uninstall.exe"'
expect_value QuietUninstallString '"C:\Program Files\TunerHost\uninstall.exe" /S'
expect_value NoModify 0x1
expect_value NoRepair 0x1
# The folder's size in KiB, as the installer measured it.
size_kib=$(($(value_of EstimatedSize)))
files_kib=$(($(cat "$install_dir"/* | wc -c) / 1024))
[ "$size_kib" -ge $((files_kib - 1)) ] && [ "$size_kib" -le $((files_kib + 1)) ] \
    || fail "expected EstimatedSize near $files_kib KiB, got $size_kib"
[ -z "$(uninstall_entry 'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\TunerHost')" ] \
    || fail "the uninstall entry went to the 32-bit registry view"

# ---- The installed program, started from its shortcut -----------------------------------

step="first start"
[ ! -e "$settings" ] || fail "a settings file $settings was there before the program ran"
# Wine's start opens the link as Explorer would and returns; the program is known by its window.
wine start /unix "$shortcut" >"$work/start.out" 2>"$work/start.err" || fail "could not open the shortcut"
find_window port_setup '^Serial Port Setup$' || fail "expected the program to ask for its port ('Serial Port Setup')"
panel_pid=$(xdotool getwindowpid "$port_setup")
started_program=$(ps -o args= -p "$panel_pid" 2>/dev/null)
[ "$started_program" = 'C:\Program Files\TunerHost\tunerhost.exe' ] \
    || fail "expected the shortcut to start the installed program, it started '$started_program'"
# The focus starts on OK; Tab goes on to Cancel and the number.
focus "$port_setup"
keys Tab Tab End BackSpace BackSpace BackSpace
xdotool type --delay 20 4
number=$(wine "$win_build/inspect_window.exe" text "Serial Port Setup" 1026 2>/dev/null | tr -d '\r')
[ "$number" = "4" ] || fail "expected the port number 4 typed into the setup dialog, got '$number'"
keys Return
wait_for 10 window_gone '^Serial Port Setup$' || fail "expected the setup dialog to close on Return"

step="connected"
find_window panel '^Corvane TQ5MD' || fail "expected the panel after the port was chosen"
wait_for 5 eval '[ "$(xdotool getwindowname "$panel")" = "Corvane TQ5MD  Project Untitled  - connected on com4" ]'
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - connected on com4'

step="settings"
wait_for 5 test -s "$settings" || fail "expected the program to write $settings"
grep -qx $'Port=4\r\\?' "$settings" || fail "expected Port=4 in $settings, got '$(shown "$settings")'"

step="install while the program runs"
# The installer sees the running program and, without a window to ask in, replaces nothing: the
# icon taken away here stays away.
rm "$install_dir/tunerhost.ico"
wine "$setup" /S >"$work/refused.out" 2>"$work/refused.err"
status=$?
[ "$status" -eq 2 ] || fail "expected the installer to refuse with 2 while the program runs, it ended with $status"
[ ! -e "$install_dir/tunerhost.ico" ] || fail "expected the refused installer to replace nothing, it put tunerhost.ico back"
kill -0 "$panel_pid" 2>/dev/null || fail "expected the program to run on after the refused install"
cp "$win_build/dist/windows/tunerhost.ico" "$install_dir/tunerhost.ico"

step="uninstall while the program runs"
# Run where it lies (_?=), so that its own exit code comes back: the copy it would otherwise
# start in the temporary folder ends on its own. NSIS reads _?= only unquoted, so the folder
# goes by its short name. It too sees the program and removes nothing.
short_dir=$(winepath -s 'C:\Program Files\TunerHost' 2>/dev/null | tr -d '\r')
[ -n "$short_dir" ] && [[ $short_dir != *' '* ]] || fail "could not find the short name of C:\Program Files\TunerHost"
wine "$install_dir/uninstall.exe" /S "_?=$short_dir" >"$work/unrefused.out" 2>"$work/unrefused.err"
status=$?
[ "$status" -eq 2 ] || fail "expected the uninstaller to refuse with 2 while the program runs, it ended with $status"
listed=$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')
[ "$listed" = "tq5mdctl.exe tunerhost.exe tunerhost.ico uninstall.exe " ] \
    || fail "expected the refused uninstaller to remove nothing, $install_dir holds '$listed'"
[ -f "$shortcut" ] && [ -n "$(uninstall_entry "$uninstall_key")" ] \
    || fail "expected the refused uninstaller to leave the shortcut and the uninstall entry"
kill -0 "$panel_pid" 2>/dev/null || fail "expected the program to run on after the refused uninstall"

step="quit"
focus "$panel"
keys alt+p e
wait_for 10 eval '! kill -0 $panel_pid 2>/dev/null' || fail "expected the program to end on Project > Exit, it still runs"

# ---- Silent uninstall ----------------------------------------------------------------------
# The uninstaller copies itself to the temporary folder, starts the copy and ends at once: its
# work is done when the last thing it removes, the uninstall entry, has gone.

step="silent uninstall"
uninstall_gone() { [ ! -e "$install_dir" ] && [ ! -e "$shortcut" ] && [ -z "$(uninstall_entry "$uninstall_key")" ]; }
started=$(now_ms)
wine "$install_dir/uninstall.exe" /S >"$work/uninstall.out" 2>"$work/uninstall.err" \
    || fail "expected the uninstaller to end with 0, got $?"
wait_for 60 uninstall_gone || true
uninstall_ms=$(($(now_ms) - started))
[ ! -e "$install_dir" ] || fail "expected $install_dir to be gone, it holds '$(ls "$install_dir" | tr '\n' ' ')'"
[ ! -e "$shortcut" ] || fail "expected the shortcut $shortcut to be gone"
[ -z "$(uninstall_entry "$uninstall_key")" ] || fail "expected the key $uninstall_key to be gone"
grep -qx $'Port=4\r\\?' "$settings" || fail "expected the user's settings $settings to stay, with Port=4"

echo "package (Wine): passed; silent install $install_ms ms, silent uninstall $uninstall_ms ms"
