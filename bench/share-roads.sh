#!/bin/sh
# Runs the records benches on the roads a records folder on a network share
# takes, beside the exchange road of a local disk: the share stand-in the
# tests preload (tests/support/shim/share_stand_in.c) makes the benches'
# temporary folder answer as NFSv3 (read leases refused with EINVAL) and
# NFSv4/SMB (refused with EAGAIN) do, without the exchange, and as an SMB
# share that allows no hard links either ("EAGAIN-nolinks"). For each road:
# velmora_record_save_race_bench (a save's time in a folder of 10,000
# records, then an editor racing the checked write) and
# velmora_record_library_bench (the listings of 10,000 records), and
# velmora_record_load_race_bench with a writer pausing 100 ms and 1 s inside
# each save (half written, then the rest), both faces.
#
# Usage: bench/share-roads.sh [build folder, default build] [seconds per race style, default 20]
# As root, the benches run as nobody: a cold list then copies the library
# instead of dropping the page cache of the whole machine.
set -eu
build=${1:-build}
seconds=${2:-20}
shim=$(realpath "$build/test-programs/libvelmora_share_stand_in.so")
for road in exchange EINVAL EAGAIN EAGAIN-nolinks; do
    folder=$(mktemp -d /tmp/velmora-share-roads-XXXXXX)
    folder=$(realpath "$folder")
    echo "== road: $road"
    set -- env
    if [ "$(id -u)" = 0 ]; then
        chown nobody "$folder"
        set -- setpriv --reuid=nobody --regid=nogroup --clear-groups env XDG_RUNTIME_DIR="$folder"
    fi
    set -- "$@" TMPDIR="$folder"
    if [ "$road" != exchange ]; then
        links=on
        [ "$road" = EAGAIN-nolinks ] && links=off
        set -- "$@" LD_PRELOAD="$shim" VELMORA_SHARE_STAND_IN_FOLDER="$folder" \
            VELMORA_SHARE_STAND_IN_LEASE_ERRNO="${road%-nolinks}" VELMORA_SHARE_STAND_IN_LINKS="$links"
    fi
    "$@" "$build/bench/velmora_record_save_race_bench" "$seconds" || echo "(the race bench reported lost saves or errors)"
    "$@" "$build/bench/velmora_record_library_bench" 10000 1 || echo "(the library bench failed)"
    for face in root path; do
        for gap in 100 1000; do
            "$@" "$build/bench/velmora_record_load_race_bench" 10 "$gap" halves 2000 "$face" \
                || echo "(the load race bench returned torn or empty loads)"
        done
    done
    rm -rf "$folder"
done
