#!/usr/bin/env bash
# How much memory an idle Velmora holds. Starts the application on the same
# private desktop as idle-wakeups.sh (fresh home, no dictation), and at 10 s
# and 60 s after the start prints its resident memory (VmRSS with its
# anonymous and file-backed parts, from /proc/<pid>/status), its proportional
# set size (Pss, from /proc/<pid>/smaps_rollup), its thread count and its
# wake-ups per second over the 5 s before that moment.
#
# Usage: bench/idle-footprint.sh [application] [moments in seconds...]
#   default: build-release/src/VelmoraApp/velmora 10 60 (measure a Release build)
# DETAIL=1 also prints, at the last moment, the mappings holding the most
# resident memory and the threads by name.
# KEEP=<file> keeps the application's log there.
set -euo pipefail

app=$(realpath "${1:-build-release/src/VelmoraApp/velmora}")
shift || true
moments=("$@")
[[ ${#moments[@]} -gt 0 ]] || moments=(10 60)
window=5
source "$(dirname "$0")/private-desktop.sh"

started=$(date +%s.%N)
total_switches() { snapshot | awk '{ total += $3 } END { print total + 0 }'; }
# Sleeps until `seconds` after the start.
sleep_until() { sleep "$(awk -v s="$started" -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = s + t - now; print (d > 0 ? d : 0) }')"; }
kib() { awk -v key="$1:" '$1 == key { print $2 }' "$2"; }

echo "idle footprint of $app:"
for moment in "${moments[@]}"; do
    sleep_until "$((moment > window ? moment - window : 0))"
    before=$(total_switches)
    sleep_until "$moment"
    kill -0 "$pid" 2>/dev/null || { echo "the application ended early:"; cat "$work/app.log"; exit 1; }
    after=$(total_switches)
    cp "/proc/$pid/status" "$work/status"
    cp "/proc/$pid/smaps_rollup" "$work/rollup"
    awk -v m="$moment" -v rss="$(kib VmRSS "$work/status")" -v anon="$(kib RssAnon "$work/status")" \
        -v file="$(kib RssFile "$work/status")" -v shmem="$(kib RssShmem "$work/status")" \
        -v pss="$(kib Pss "$work/rollup")" -v threads="$(kib Threads "$work/status")" \
        -v wakeups="$(((after - before)))" -v window="$window" \
        'BEGIN { printf "  at %3ds: RSS %6.1f MB (anonymous %.1f, files %.1f, shared %.1f), PSS %6.1f MB, %d threads, %.2f wake-ups/s\n",
            m, rss / 1024, anon / 1024, file / 1024, shmem / 1024, pss / 1024, threads, wakeups / window }'
done
shown=$(awk '/StatusBarController.attach: success/ { print $1; exit }' "$work/app.log")
if [[ -n "$shown" ]]; then
    awk -v exec="$(cat "$work/pid.exec")" -v shown="$shown" \
        'BEGIN { printf "  the tray item is shown %.0f ms after the exec\n", (shown - exec) * 1000 }'
fi

if [[ "${DETAIL:-0}" == 1 ]]; then
    echo "largest resident mappings (KB):"
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anonymous]" }
         /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) printf "  %8d %s\n", rss[n], n }' "/proc/$pid/smaps" | sort -rn | head -25
    echo "threads by name:"
    for task in /proc/"$pid"/task/*; do cat "$task/comm" 2>/dev/null; done | sort | uniq -c | sort -rn | sed 's/^/  /'
fi
