# Sourced by the scripts that need an X server: start_private_xvfb FIRST LAST starts Xvfb on the
# first free display number in FIRST..LAST, exports DISPLAY and sets xvfb_pid. -noreset keeps the
# window-manager atoms alive between clients (bare Xvfb has no window manager to keep them).
start_private_xvfb() {
    local n
    for n in $(seq "$1" "$2"); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        break
    done
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
}
