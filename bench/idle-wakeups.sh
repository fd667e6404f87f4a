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
source "$(dirname "$0")/private-desktop.sh"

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
