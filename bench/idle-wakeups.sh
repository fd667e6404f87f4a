#!/usr/bin/env bash
# How often an idle Velmora wakes up. Starts the application on a private X
# desktop (Xvfb and openbox) with a fresh home, its own session bus and its own
# sound server, lets it settle, and reads the voluntary and involuntary
# context switches of all its threads twice; prints each thread's rate and the
# total in wake-ups per second.
#
# A tray host (trayer) runs and the accessibility bus is on, as on a user's
# desktop; a manual start shows the dictation panel, which stays up while
# measured (the log names it).
# KEEP=<file> keeps the application's log there.
#
# Usage: bench/idle-wakeups.sh [application] [settle seconds] [measured seconds]
#   default: build/src/VelmoraApp/velmora 5 20
# PRESS=1 then holds Right Ctrl (the Fn role) for 2 s through XTest and prints
# the rate while it is held and after, and the shortcut's log lines.
# STRACE=1 also traces the waits of the process while measured and prints how
# many each thread made and the most frequent poll timeouts (tracing adds
# switches of its own, so take the rates from a run without it).
set -euo pipefail

app=$(realpath "${1:-build/src/VelmoraApp/velmora}")
settle=${2:-5}
span=${3:-20}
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
        >/dev/null 2>&1; echo $$ >"$1"; exec "$2" >"$3" 2>&1' sh "$work/pid" "$app" "$work/app.log" \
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

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the application ended early:"; cat "$work/app.log"; exit 1; }
snapshot >"$work/before"
if [[ "${STRACE:-0}" == 1 ]]; then
    timeout "$span" strace -f -e trace=poll,ppoll,epoll_wait,epoll_pwait,futex,nanosleep,clock_nanosleep,select,pselect6 \
        -p "$pid" -o "$work/strace" 2>/dev/null || true
else
    sleep "$span"
fi
snapshot >"$work/after"

echo "idle wake-ups of $app over ${span}s after ${settle}s:"
grep -q "presented short HUD" "$work/app.log" && echo "  (the dictation panel is shown)"
grep -q "StatusBarController.attach: success" "$work/app.log" && echo "  (the tray item is shown)"
join -a 2 -e 0 -o 2.1,2.2,1.3,2.3 <(sort "$work/before") <(sort "$work/after") |
    awk -v span="$span" '{ d = $4 - $3; total += d; printf "  %-8s %-28s %8.2f/s\n", $1, $2, d / span }
        END { printf "  total %38.2f/s\n", total / span }'
if [[ -f "$work/strace" ]]; then
    echo "waits by thread and call while traced:"
    sed -E 's/^([0-9]+) +(<\.\.\. )?([a-z_0-9]+).*/\1 \3/' "$work/strace" | grep -E '^[0-9]+ [a-z_0-9]+$' |
        sort | uniq -c | sort -rn | head -20
    echo "most frequent poll timeouts (ms):"
    grep -oE '^[0-9]+ +poll\(.*, ([-0-9]+)\)' "$work/strace" | sed -E 's/.*, ([-0-9]+)\)$/\1/' |
        sort | uniq -c | sort -rn | head -20
fi

total_switches() { snapshot | awk '{ total += $3 } END { print total }'; }
if [[ "${PRESS:-0}" == 1 ]] && command -v xdotool >/dev/null; then
    start=$(total_switches)
    xdotool keydown Control_R
    sleep 2
    held=$(total_switches)
    xdotool keyup Control_R
    sleep 1
    released=$(total_switches)
    sleep 10
    idle=$(total_switches)
    echo "Right Ctrl held 2 s: $(((held - start) / 2))/s; the second after: $((released - held))/s; the 10 s after: $(((idle - released) / 10))/s"
    grep -E "GlobalHotKeyService: Fn" "$work/app.log" || true
fi
