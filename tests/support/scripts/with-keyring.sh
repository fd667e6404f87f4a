#!/bin/sh
# Runs a command against a throwaway gnome-keyring, unlocked with a fixed
# password, in a throwaway home. Meant to run inside dbus-run-session, so the
# keyring lives on a session bus of its own.
set -u
HOME=$(mktemp -d)
export HOME XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon takes its bus name a moment after it forks. A request made before
# would have the bus start a second daemon, whose keyring is locked and which
# can only ask a prompter on a display for a password.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 200 ]; then
        echo "the keyring did not take its bus name within ten seconds" >&2
        rm -rf "$HOME"
        exit 1
    fi
    sleep 0.05
done
"$@"
status=$?
rm -rf "$HOME"
exit $status
