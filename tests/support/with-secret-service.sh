#!/bin/sh
# Runs a command in a private D-Bus session with a Secret Service of its own: gnome-keyring, unlocked
# with a throw-away password, keeping its keyrings in a temporary folder that goes with the session.
# Nothing of the user's own session or keyrings is touched.
set -u
dir=$(mktemp -d) || exit 1
mkdir -m 700 "$dir/run" "$dir/data"
XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" \
  dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"' \
  sh "$@"
status=$?
rm -rf "$dir"
exit $status
