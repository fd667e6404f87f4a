#!/bin/sh
# Finishes an update once the application has quit.
#
#   install-update.sh INSTALL OLD PID START STAGING [SETTLE]
#
# The application has already exchanged INSTALL (its "Velmora" folder) with
# its validated incoming copy, so INSTALL holds the new version and OLD the
# version that is quitting. PID and START (field 22 of /proc/PID/stat) name
# the quitting process. Once it has gone, the new INSTALL/bin/velmora is
# started with VELMORA_UPDATE_STARTED naming STAGING/started, the file it
# writes once it is up. The update stands as soon as that file exists, or
# when the program still runs SETTLE seconds later (10 unless given): OLD and
# STAGING are then removed, each only when its name has the shape the
# updater gives it. Only a program that ends without having written the file
# could not start: the two folders are then exchanged back and the old
# version is started again, which removes OLD and STAGING itself.

set -u
set -f

[ "$#" -ge 5 ] || exit 2
install=$1
old=$2
pid=$3
start=$4
staging=$5
settle=${6:-10}

case $pid in '' | *[!0-9]*) exit 2 ;; esac
case $start in '' | *[!0-9]*) exit 2 ;; esac
case $settle in '' | *[!0-9]*) exit 2 ;; esac

cd / || exit 2
# Meant for the new program alone, never for the old one started again.
unset VELMORA_UPDATE_STARTED
marker=$staging/started

# Polls ten times a second where sleep takes fractions, else once a second.
if sleep 0.1 2>/dev/null; then
    nap=0.1
    naps_per_second=10
else
    nap=1
    naps_per_second=1
fi

# The state (field 3) and start time (field 22) of process $1. The command
# name (field 2) may hold spaces and parentheses, so everything up to its
# last ") " is dropped first.
process_status() {
    status_line=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    # shellcheck disable=SC2086
    set -- ${status_line##*) }
    [ "$#" -ge 20 ] || return 1
    status_state=$1
    shift 19
    status_start=$1
}

# Whether process $1 runs and started at $2: not gone, not a zombie, and not
# another process that was given the same number.
same_process_running() {
    process_status "$1" || return 1
    [ "$status_state" != Z ] && [ "$status_start" = "$2" ]
}

hex='[0-9A-Fa-f]'
uuid="$hex$hex$hex$hex$hex$hex$hex$hex-$hex$hex$hex$hex-$hex$hex$hex$hex-$hex$hex$hex$hex-$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex"

# Removes folder $1 when its name is $2 followed by a UUID.
remove_if_named() {
    # shellcheck disable=SC2254
    case ${1##*/} in
    "$2"$uuid) ;;
    *) return 0 ;;
    esac
    if [ -d "$1" ] && [ ! -L "$1" ]; then
        rm -rf -- "$1"
    fi
}

# Exchanges folders $1 and $2 by way of a free name beside $2.
exchange() {
    aside="$2.exchange-$$"
    [ ! -e "$aside" ] || return 1
    mv -- "$1" "$aside" || return 1
    if ! mv -- "$2" "$1"; then
        mv -- "$aside" "$1"
        return 1
    fi
    mv -- "$aside" "$2"
}

# Starts $1/bin/velmora in the background, with $2, when given, as the file
# it writes once it is up; its pid and start time are left in launched and
# launched_start.
launch() {
    if [ -n "${2:-}" ]; then
        VELMORA_UPDATE_STARTED=$2 "$1/bin/velmora" </dev/null >/dev/null 2>&1 &
    else
        "$1/bin/velmora" </dev/null >/dev/null 2>&1 &
    fi
    launched=$!
    launched_start=none
    if process_status "$launched"; then
        launched_start=$status_start
    fi
}

while same_process_running "$pid" "$start"; do
    sleep "$nap"
done

# Only this start may say it started.
rm -f -- "$marker"
launch "$install" "$marker"
naps=$((settle * naps_per_second))
while [ ! -e "$marker" ] && [ "$naps" -gt 0 ] && same_process_running "$launched" "$launched_start"; do
    sleep "$nap"
    naps=$((naps - 1))
done

# The program writes the file before it can end: once it is seen gone, a
# file it wrote is there. A program that quit soon after it started has
# therefore left it behind.
if same_process_running "$launched" "$launched_start" || [ -e "$marker" ]; then
    remove_if_named "$old" .Velmora-update-
    remove_if_named "$staging" VelmoraUpdate-
    exit 0
fi

wait "$launched" 2>/dev/null
if exchange "$install" "$old"; then
    launch "$install"
fi
exit 1
