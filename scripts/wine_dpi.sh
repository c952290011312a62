# Sourced by the scripts that run the Windows build under Wine: the screen's dots per inch of
# the prefix in WINEPREFIX. Wine 8 takes them from LogPixels under HKCU\Control Panel\Desktop
# (96 is 100 %, 192 is 200 %) when its server starts: a change ends the running server, and
# the next program starts one that reads it.
#   wine_set_dpi DPI

wine_set_dpi() {
    local now
    now=$(wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null | tr -d '\r' \
        | awk '$1 == "LogPixels" { print $3 }')
    [ -n "$now" ] && [ "$((now))" -eq "$1" ] && return 0
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || return 1
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
