# Sourced by the idle benchmarks: starts the application "$app" on a private X
# desktop (Xvfb and openbox, a tray host when trayer is there) with a fresh
# home, its own sound server and its own session bus with the accessibility
# bus switched on, as on a user's desktop. Sets `pid` to the application's
# process and `work` to a scratch folder removed on exit (KEEP=<file> keeps
# the application's log, $work/app.log, there). Defines `snapshot`.

display=":$((200 + $$ % 500))"
work=$(mktemp -d)
pids=()
group=

cleanup() {
    # The application's session group also holds the bus and the helpers the
    # bus started for it.
    if [[ -n "$group" ]]; then
        kill -- "-$group" 2>/dev/null || true
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [[ -n "${PULSE_RUNTIME_PATH:-}" ]]; then
        pulseaudio --kill 2>/dev/null || true
    fi
    [[ -n "${KEEP:-}" ]] && cp "$work/app.log" "$KEEP"; rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
# Log lines carry their time since boot, as /proc/uptime gives the exec's.
export QT_MESSAGE_PATTERN="%{time boot} %{message}"

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
# A tray host, as on a desktop with a panel, so the tray item is really shown.
if command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    pids+=($!)
fi

if command -v pulseaudio >/dev/null; then
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load=module-native-protocol-unix \
        --load="module-null-sink sink_name=speakers" --load="module-null-sink sink_name=feed" \
        --load="module-remap-source master=feed.monitor source_name=mic" >/dev/null 2>&1 || true
fi

# The accessibility bus is switched on first, as a screen reader would, so the
# application starts with AT-SPI on.
setsid dbus-run-session -- sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
        >/dev/null 2>&1; echo $$ >"$1"; cut -d" " -f1 /proc/uptime >"$1.exec"; exec "$2" >"$3" 2>&1' \
    sh "$work/pid" "$app" "$work/app.log" \
    >"$work/bus.log" 2>&1 &
group=$!
for _ in $(seq 50); do [[ -s "$work/pid" ]] && break; sleep 0.1; done
pid=$(cat "$work/pid")

# thread id, name and switch count of every thread of the process
snapshot() {
    for task in /proc/"$pid"/task/*; do
        local tid=${task##*/} name voluntary nonvoluntary
        name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
        voluntary=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
        nonvoluntary=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
        echo "$tid $name $((voluntary + nonvoluntary))"
    done
}
