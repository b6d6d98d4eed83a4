#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and returns the command's status:
#   scripts/virtual-display.sh [--screen WxHxD] COMMAND [ARGS...]
# One Xvfb serves the whole command, however many programs it starts side by side:
# - the server picks a free display number itself and tells it back (-displayfd), so servers
#   started at the same moment by other runs on the machine can never take the same number;
# - it is not reset when its last client goes (-noreset): a reset drops the clients connecting
#   in that moment, and test programs come and go all the time;
# - only holders of its cookie may connect; the cookie file lives in a private folder.
set -euo pipefail

screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
    screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 2; }
command -v xauth >/dev/null || { echo "xauth is missing (Debian package xauth)" >&2; exit 2; }

folder=$(mktemp -d -t ardentcast-display.XXXXXX)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its file whatever display the entry names, so one entry made
# before the number is known admits the clients; they look theirs up by number, added below.
cookie=$(mcookie)
touch "$folder/Xauthority"
xauth -q -f "$folder/Xauthority" add :0 . "$cookie"
mkfifo "$folder/number"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$folder/Xauthority" -screen 0 "$screen" \
    3>"$folder/number" 2>"$folder/server.log" &
server=$!
# The number comes once the server listens; end of file when it could not start.
number=
read -r -t 60 number <"$folder/number" || true
if [ -z "$number" ]; then
    echo "the virtual display could not start:" >&2
    cat "$folder/server.log" >&2
    exit 1
fi
xauth -q -f "$folder/Xauthority" add ":$number" . "$cookie"

set +e
DISPLAY=":$number" XAUTHORITY="$folder/Xauthority" "$@"
status=$?
set -e
exit $status
