#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and returns the command's status:
#   scripts/virtual-display.sh [--screen WxHxD] COMMAND [ARGS...]
# One Xvfb serves the whole command, however many programs it starts side by side:
# - the server picks a free display number itself and tells it back (-displayfd), so servers
#   started at the same moment by other runs on the machine can never take the same number;
# - it is not reset when its last client goes (-noreset): a program that connects while the
#   server resets is refused ("unable to open display"), and test programs come and go all the
#   time, side by side;
# - only holders of its cookie may connect; the cookie file lives in a private folder.
set -euo pipefail
# Every name here starts with display_, so that none shadows a variable the command is given.

display_screen=1280x1024x24
if [ "${1:-}" = --screen ]; then
    display_screen=$2
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 2; }
command -v xauth >/dev/null || { echo "xauth is missing (Debian package xauth)" >&2; exit 2; }

display_dir=$(mktemp -d -t ardentcast-display.XXXXXX)
display_server=
display_cleanup() {
    if [ -n "$display_server" ]; then
        kill "$display_server" 2>/dev/null || true
        wait "$display_server" 2>/dev/null || true
    fi
    rm -rf "$display_dir"
}
trap display_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its file whatever display the entry names, so one entry made
# before the number is known admits the clients; they look theirs up by number, added below.
display_cookie=$(mcookie)
touch "$display_dir/Xauthority"
xauth -q -f "$display_dir/Xauthority" add :0 . "$display_cookie"
mkfifo "$display_dir/number"
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$display_dir/Xauthority" \
    -screen 0 "$display_screen" \
    3>"$display_dir/number" 2>"$display_dir/server.log" &
display_server=$!
# The number comes once the server listens; end of file when it could not start.
display_number=
read -r -t 60 display_number <"$display_dir/number" || true
if [ -z "$display_number" ]; then
    echo "the virtual display could not start:" >&2
    cat "$display_dir/server.log" >&2
    exit 1
fi
xauth -q -f "$display_dir/Xauthority" add ":$display_number" . "$display_cookie"

set +e
DISPLAY=":$display_number" XAUTHORITY="$display_dir/Xauthority" "$@"
display_status=$?
set -e
exit $display_status
