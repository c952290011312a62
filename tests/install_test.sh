#!/usr/bin/env bash
# The program as a desktop gets it: `cmake --install` into a temporary DESTDIR, then the tree
# is checked from outside. Only the expected files, all under /usr; the installed programs
# run from there (the panel, started by the menu entry's command on a private X server,
# opens its window connected to the installed simulator and shows the installed icon); the
# menu entry and the AppStream metadata validate; every icon is the size its folder says and
# the same picture; the manual pages render without warnings.
# Usage: install_test.sh BUILD_DIR APP_ID. Exit 0 passed, 1 failed.
set -uo pipefail

build_arg=${1:?usage: install_test.sh BUILD_DIR APP_ID}
app_id=${2:?usage: install_test.sh BUILD_DIR APP_ID}
build=$(cd "$build_arg" && pwd) || { echo "install: no build folder $build_arg" >&2; exit 1; }
step="tools"
fail() {
    echo "install: step $step: $*" >&2
    for log in sim.err panel.err; do
        [ -s "$work/$log" ] && { echo "--- $log" >&2; tail -n 20 "$work/$log" >&2; }
    done
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-install.XXXXXX")
sim_pid="" xvfb_pid="" panel_pid="" example_pid=""
cleanup() {
    [ -n "$example_pid" ] && kill -- -"$example_pid" 2>/dev/null
    for pid in $panel_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    for pid in $panel_pid $sim_pid $xvfb_pid; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# scripts/bootstrap installs every one of these.
for tool in desktop-file-validate appstreamcli man identify compare rsvg-convert readelf Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/bootstrap installs it)"
done

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false after SECONDS.
wait_for() {
    local limit=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$limit" ] && return 1
        sleep 0.1
    done
}

# ---- The tree -----------------------------------------------------------------------------

step="install"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
    || fail "cmake --install failed: $(tail -n 5 "$work/install.log")"

step="tree"
icon_sizes=(16 32 48 64 128 256)
expected=(
    usr/bin/tq5md-agent
    usr/bin/tq5md-sim
    usr/bin/tq5mdctl
    usr/bin/tunerhost
    usr/lib/systemd/system/tq5md-agent.service
    "usr/share/applications/$app_id.desktop"
    usr/share/doc/tunerhost/agent.conf
    usr/share/doc/tunerhost/changelog.gz
    usr/share/doc/tunerhost/copyright
    usr/share/doc/tunerhost/grafana/tq5md-modules.json
    usr/share/doc/tunerhost/prometheus/prometheus.yml
    usr/share/doc/tunerhost/prometheus/tq5md-alerts.yml
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "usr/share/metainfo/$app_id.metainfo.xml"
    usr/share/man/man1/tq5md-agent.1.gz
    usr/share/man/man1/tq5md-sim.1.gz
    usr/share/man/man1/tq5mdctl.1.gz
    usr/share/man/man1/tunerhost.1.gz
)
for size in "${icon_sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"); done
want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
got=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "expected exactly these files:"$'\n'"$want"$'\n'"got:"$'\n'"$got"

# ---- The programs -------------------------------------------------------------------------

step="programs"
for program in tunerhost tq5md-sim tq5mdctl; do
    # Nothing may point back into the build tree.
    if readelf -d "$root/usr/bin/$program" | grep -Eq 'R(UN)?PATH'; then
        fail "the installed $program carries a library search path: $(readelf -d "$root/usr/bin/$program" | grep -E 'R(UN)?PATH')"
    fi
done
# The tool needs no display and no Qt: it must start where neither is.
if readelf -d "$root/usr/bin/tq5mdctl" | grep -q 'libQt'; then fail "the installed tq5mdctl links Qt"; fi
ctl_help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tq5mdctl" --help) || fail "the installed tq5mdctl --help failed"
grep -q '^  5  a file could not be read or written' <<<"$ctl_help" || fail "tq5mdctl --help does not list its exit status"
help=$("$root/usr/bin/tq5md-sim" --help) || fail "the installed tq5md-sim --help failed"
[ "${help%%$'\n'*}" = "Usage: tq5md-sim [options]" ] || fail "expected the simulator's usage, got '${help%%$'\n'*}'"

# The menu entry's command, found on PATH in the installed tree as a desktop would.
desktop=$root/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "tunerhost" ] || fail "expected the menu entry to run 'tunerhost', it runs '$exec_line'"
export PATH=$root/usr/bin:$PATH
export TQ5M_HOME=$work/home
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$TQ5M_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Commport]\nPort=1\n' > "$TQ5M_HOME/CV_TQ5M"
tq5md-sim --link 1 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
wait_for 10 test -L "$TQ5M_HOME/devices/com1" || fail "the installed simulator did not link itself as com1"

# Xvfb picks a free display itself and writes its number once it accepts connections.
# -noreset: when its last client (an xdotool query) leaves, the server would restart and
# refuse a program connecting at that moment.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>"$work/xvfb.err" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_ACCESSIBILITY=0
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
(cd "$work" && exec $exec_line) >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!

title='Corvane TQ5MD  Project Untitled  - connected on com1'
panel_window() { window=$(xdotool search --onlyvisible --name '^Corvane TQ5MD' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for 30 panel_window || fail "expected a window titled '$title', none appeared"
got_title=$(xdotool getwindowname "$window")
[ "$got_title" = "$title" ] || fail "expected the panel's title '$title', got '$got_title'"
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\([^"]*\)".*/\1/p')
wm_class_entry=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wm_class" = "$wm_class_entry" ] || fail "expected the window's class '$wm_class_entry' (the menu entry's), got '$wm_class'"

# The icon the window shows, as the window manager reads it: width, height, then one ARGB
# value a pixel. It must be the installed icon of that size, pixel for pixel.
step="window icon"
read -r -a icon_words <<<"$(xprop -id "$window" -notype -f _NET_WM_ICON 32c ' $0+' _NET_WM_ICON | sed 's/^_NET_WM_ICON *//; s/,/ /g')"
[ "${#icon_words[@]}" -ge 2 ] || fail "the window has no icon"
icon_w=${icon_words[0]} icon_h=${icon_words[1]}
[ -f "$root/usr/share/icons/hicolor/${icon_w}x$icon_h/apps/$app_id.png" ] \
    || fail "the window's icon is ${icon_w}x$icon_h, a size the icon theme does not get"
[ "${#icon_words[@]}" -ge $((2 + icon_w * icon_h)) ] || fail "the window's icon has fewer pixels than ${icon_w}x$icon_h"
for ((i = 2; i < 2 + icon_w * icon_h; ++i)); do
    v=${icon_words[i]}
    printf -v bytes '\\x%02x\\x%02x\\x%02x\\x%02x' $(((v >> 16) & 255)) $(((v >> 8) & 255)) $((v & 255)) $(((v >> 24) & 255))
    printf '%b' "$bytes"
done >"$work/window-icon.rgba"
# Colour values may differ by rounding between premultiplied and straight alpha.
differing=$(compare -metric AE -fuzz 2% -size "${icon_w}x$icon_h" -depth 8 "rgba:$work/window-icon.rgba" \
    "$root/usr/share/icons/hicolor/${icon_w}x$icon_h/apps/$app_id.png" null: 2>&1)
[ "$differing" = "0" ] || fail "the window's icon differs from the installed ${icon_w}x$icon_h icon in $differing pixels"

kill "$panel_pid" 2>/dev/null
wait "$panel_pid" 2>/dev/null
panel_pid=""

# ---- The simulator's manual: its example, as written, against the installed panel ---------

# No TQ5M_HOME: the simulator links where the panel from the menu looks, ~/.config/tq5m.
step="simulator example"
example=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/tq5md-sim.1.gz" 2>/dev/null \
    | sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n 's/^       \( *\)\(.\)/\1\2/p' | sed -n 's/^    //p')
[ "$(tail -n 1 <<<"$example")" = "tunerhost" ] || fail "expected the example to end by starting tunerhost, it is:"$'\n'"$example"
mkdir -p "$work/user" "$work/example"
(
    unset TQ5M_HOME XDG_CONFIG_HOME
    export HOME=$work/user
    cd "$work/example" && exec setsid bash -c "$example"
) >"$work/example.out" 2>"$work/example.err" &
example_pid=$!
setup_window() { window=$(xdotool search --onlyvisible --name '^Serial Port Setup$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for 30 setup_window || fail "expected the panel to ask for a port ('Serial Port Setup'), it did not"
[ -L "$work/user/.config/tq5m/devices/com1" ] || fail "expected the simulator's link in ~/.config/tq5m/devices/com1"
xdotool windowfocus --sync "$window" 2>/dev/null
sleep 0.3
xdotool key --delay 80 Tab Tab ctrl+a 1 Return
title='Corvane TQ5MD  Project Untitled  - connected on com1'
example_panel() { window=$(xdotool search --onlyvisible --name '^Corvane TQ5MD' 2>/dev/null | head -n 1) && [ -n "$window" ] && [ "$(xdotool getwindowname "$window")" = "$title" ]; }
wait_for 10 example_panel || { import -window root "$build/install-example.png" 2>/dev/null; fail "expected the example's panel to show '$title', windows: $(for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do xdotool getwindowname $w; done | tr '\n' '|'); $(cat "$work/example.err")"; }
kill -- -"$example_pid" 2>/dev/null
wait "$example_pid" 2>/dev/null
wait_for 5 eval '[ ! -L "$work/user/.config/tq5m/devices/com1" ]' || fail "the example's simulator left its link behind"

# ---- Menu entry and metadata --------------------------------------------------------------

step="menu entry"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate warns: $out"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon_name" = "$app_id" ] || fail "expected the menu entry's icon '$app_id', got '$icon_name'"

step="metadata"
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
    || fail "the metadata does not launch $app_id.desktop"

# ---- Icons --------------------------------------------------------------------------------

step="icons"
icons=$root/usr/share/icons/hicolor
for size in "${icon_sizes[@]}"; do
    shape=$(identify -format '%m %w %h' "$icons/${size}x$size/apps/$app_id.png" 2>&1)
    [ "$shape" = "PNG $size $size" ] || fail "expected the ${size}x$size icon to be a $size by $size PNG, it is '$shape'"
done
# Every size shows the same picture: the 256 pixel icon brought down to each smaller size
# against that size's own, and the scalable one drawn at 256 pixels against the 256 pixel one.
rsvg-convert -w 256 -h 256 -o "$work/scalable.png" "$icons/scalable/apps/$app_id.svg" 2>"$work/rsvg.err" \
    || fail "the scalable icon does not render: $(cat "$work/rsvg.err")"
difference() { # IMAGE REFERENCE: the normalised root-mean-square difference, 0 to 1
    compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}
alike() { LC_ALL=C awk -v e="$1" 'BEGIN { exit !(e != "" && e < 0.08) }'; }
large=$icons/256x256/apps/$app_id.png
for size in "${icon_sizes[@]}"; do
    convert "$large" -resize "${size}x$size" "$work/reference.png" || fail "could not scale the 256x256 icon"
    e=$(difference "$icons/${size}x$size/apps/$app_id.png" "$work/reference.png")
    alike "$e" || fail "the ${size}x$size icon is not the picture of the 256x256 one (difference '$e')"
done
e=$(difference "$work/scalable.png" "$large")
alike "$e" || fail "the scalable icon is not the picture of the 256x256 one (difference '$e')"

# ---- Manual pages -------------------------------------------------------------------------

step="manual pages"
for page in tunerhost tq5md-sim; do
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err") \
        || fail "man -l $page.1.gz failed: $(cat "$work/man.err")"
    [ ! -s "$work/man.err" ] || fail "man -l $page.1.gz warns: $(cat "$work/man.err")"
    grep -Eq "^ +$page - " <<<"$text" || fail "the page $page.1 does not name $page"
done

echo "install: passed (tree, programs, window and icon, the simulator manual's example, menu entry, metadata, icons, manual pages)"
