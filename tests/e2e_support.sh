# Shared by the end-to-end scripts: a private work folder and TQ5M_HOME, a private X server,
# waiting with a deadline, windows found by title and driven by keys. Source it after setting
# `build_arg`; it exits 77 when Xvfb or xdotool is missing.
# Each script starts its own processes and adds their ids to `pids` for the clean-up.

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "e2e: skipped, $tool is not installed"; exit 77; }
done
build=$(cd "$build_arg" && pwd) || { echo "e2e: no build folder $build_arg" >&2; exit 1; }
for program in tunerhost tq5md-sim; do
    [ -x "$build/$program" ] || { echo "e2e: $build/$program has not been built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-e2e.XXXXXX")
export TQ5M_HOME=$work/home
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$TQ5M_HOME/devices" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
step="start-up"
pids=""

cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The whole session is bounded: every wait gives up at this deadline at the latest.
deadline=$((SECONDS + 55))

fail() {
    echo "e2e: step $step: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
        import -window root "$build/e2e-failure.png" 2>/dev/null && echo "e2e: the screen is in $build/e2e-failure.png" >&2
    fi
    for log in "$work"/*.err; do
        [ -s "$log" ] && { echo "--- ${log##*/}" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false after SECONDS.
wait_for() {
    local limit=$((SECONDS + $1))
    shift
    [ "$limit" -gt "$deadline" ] && limit=$deadline
    until "$@"; do
        [ "$SECONDS" -ge "$limit" ] && return 1
        sleep 0.1
    done
}

# free_ports [N]: N (1 unless given) different TCP ports free on 127.0.0.1 at this moment, for
# servers the script starts, on one line.
free_ports() {
    python3 -c 'import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "${1:-1}"
}

# ser2net_config DEVICE PORT: the README's ser2net.yaml as written there but for the module's
# device and a port on the loopback, into $work/ser2net.yaml.
ser2net_config() {
    sed -n '/^%YAML 1.1$/,/^```$/p' "$(dirname "${BASH_SOURCE[0]}")/../README.md" | sed '$d' \
        | sed -e "s|accepter: tcp,3333|accepter: tcp,127.0.0.1,$2|" -e "s|/dev/ttyUSB0|$1|" >"$work/ser2net.yaml"
}

# start_ser2net PORT: ser2net on $work/ser2net.yaml, listening on 127.0.0.1:PORT; its process id
# in ser2net_pid.
start_ser2net() {
    local listen_port=$1 # by name: wait_for's eval has positional parameters of its own
    ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >>"$work/ser2net.out" 2>>"$work/ser2net.err" &
    ser2net_pid=$!
    pids="$pids $ser2net_pid"
    wait_for 5 eval '(: </dev/tcp/127.0.0.1/$listen_port) 2>/dev/null' \
        || fail "ser2net does not listen on 127.0.0.1:$listen_port"
    # The probe's connection counts as a user: let ser2net see it gone before the client comes.
    sleep 0.2
}

# Shows a file's bytes with CR as \r, for messages.
shown() { sed -e 's/\r/\\r/g' "$1" 2>/dev/null | tr -d '\n'; }

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

window_shown() { [ -n "$(visible_window "$1")" ]; }

# find_window VAR TITLE_REGEX: waits for a visible window whose title matches.
find_window() {
    wait_for 10 window_shown "$2" || return 1
    printf -v "$1" '%s' "$(visible_window "$2")"
}

window_gone() { [ -z "$(visible_window "$1")" ]; }

# Gives the keyboard to a window: with no window manager nobody else does.
focus() {
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || fail "could not give the focus to window $1"
    sleep 0.2
}

keys() { xdotool key --delay 80 "$@"; sleep 0.2; }

# expect_title WINDOW TITLE
expect_title() {
    local title
    title=$(xdotool getwindowname "$1" 2>/dev/null)
    [ "$title" = "$2" ] || fail "expected the title '$2', got '$title'"
}

# Starts Xvfb on a display it picks itself (a screen of X_SCREEN, 1280x1024x24 unless set),
# and sets DISPLAY and the toolkit's settings.
start_x_server() {
    # -noreset: when its last client (an xdotool query) leaves, the server would restart and
    # refuse a program connecting at that moment.
    Xvfb -displayfd 3 -screen 0 "${X_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>"$work/xvfb.err" &
    pids="$pids $!"
    wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=:$(head -n 1 "$work/display")
    export QT_QPA_PLATFORM=xcb
    unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
    export NO_AT_BRIDGE=1 QT_ACCESSIBILITY=0
}

# The com port the README's socat line makes (above 96, so no device of the machine's own
# stands behind it while the link is away).
readme_com=100

# start_readme_socat HOST:PORT: the README's socat line, as written there but for the far end,
# makes devices/com$readme_com in $TQ5M_HOME; sets socat_pid.
start_readme_socat() {
    local readme line link=$TQ5M_HOME/devices/com$readme_com
    readme=$(dirname "${BASH_SOURCE[0]}")/../README.md
    line=$(grep -m 1 '^socat pty,link=' "$readme")
    [ "$line" = "socat pty,link=\$TQ5M_HOME/devices/com$readme_com,raw,echo=0 tcp:HOST:3333" ] \
        || fail "the README's socat line is not as this test knows it: '$line'"
    line=${line//\$TQ5M_HOME/$TQ5M_HOME}
    line=${line/HOST:3333/$1}
    $line >>"$work/socat.out" 2>>"$work/socat.err" &
    socat_pid=$!
    pids="$pids $socat_pid"
    wait_for 5 test -L "$link" || fail "socat did not make $link"
}

# save_project_as FILE: the panel's ($panel) Project menu, Save As, FILE typed into the file
# dialog; waits for the file.
save_project_as() {
    focus "$panel"
    keys alt+p
    keys a
    find_window files '^Save As$' || fail "expected the file dialog 'Save As'"
    focus "$files"
    xdotool type --delay 20 "$1"
    sleep 0.3
    keys Return
    wait_for 5 test -s "$1" || fail "expected the project file $1"
}
