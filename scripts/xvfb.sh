# Sourced by the scripts that need a virtual X server.
#   inicia_xvfb PASTA
# starts an Xvfb on a free display, its log in PASTA/xvfb.log, and sets
# pid_x (for the caller to stop) and display (":N"). Returns 1, with the log
# on stderr, when it does not come up and answer in 10 s.
# -noreset: by default the server resets when its last client leaves, and a
# client still in its connection setup at that moment is dropped ("could not
# connect to display"); a window search that polls while the program starts
# is exactly that pattern.
inicia_xvfb() {
    local pasta=$1
    exec 3>"$pasta/display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 >"$pasta/xvfb.log" 2>&1 &
    pid_x=$!
    exec 3>&-
    for _ in $(seq 50); do [ -s "$pasta/display" ] && break; kill -0 "$pid_x" 2>/dev/null || break; sleep 0.2; done
    [ -s "$pasta/display" ] || { cat "$pasta/xvfb.log" >&2; return 1; }
    display=:$(head -n1 "$pasta/display")
    for _ in $(seq 50); do
        DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        kill -0 "$pid_x" 2>/dev/null || break
        sleep 0.2
    done
    echo "o Xvfb em $display não responde" >&2
    cat "$pasta/xvfb.log" >&2
    return 1
}
