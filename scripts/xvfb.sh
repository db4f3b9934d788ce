# Sourced by the scripts that need an X server: start_private_xvfb starts an Xvfb of its own,
# exports DISPLAY and sets xvfb_pid, or fails when the server does not start. The server chooses a
# free display itself (-displayfd) and names it only once it accepts clients: lock files miss
# displays held in other mount namespaces or containers, and two runs at once may pick the same.
# -noreset keeps the window-manager atoms alive between clients (bare Xvfb has no window manager
# to keep them).
start_private_xvfb() {
    local folder display
    folder="$(mktemp -d)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
        3>"$folder/display" >"$folder/log" 2>&1 &
    xvfb_pid=$!
    # Xvfb writes the number in one line when it is ready; give a busy machine 30 s.
    for _ in $(seq 300); do
        [ -s "$folder/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    display="$(tr -dc '0-9' <"$folder/display")"
    if [ -z "$display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$folder/log" >&2
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
        rm -rf "$folder"
        return 1
    fi
    rm -rf "$folder"
    export DISPLAY=":$display"
}
