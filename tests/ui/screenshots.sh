#!/usr/bin/env bash
# Starts the program on a virtual screen and saves a PNG of each of the four pages of the main
# window, so anyone can look at the window without a display of their own.
#   tests/ui/screenshots.sh [FOLDER [SOURCE]]   (default FOLDER: build/screenshots)
# With SOURCE the window starts with that video chosen, its information and its still shown.
# Needs Xvfb, xdotool and ImageMagick's import; it installs nothing. The program must be built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
folder=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
program=${ARDENTCAST_PROGRAM:-$root/build/ardentcast}
source=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}

missing=()
for tool in Xvfb xauth xdotool import; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "missing: ${missing[*]} (Debian packages xvfb, xauth, xdotool, imagemagick)" >&2
    exit 2
fi
[ -x "$program" ] || { echo "not built: $program" >&2; exit 2; }

export folder program source
# A display of its own, whose number no other X server starting meanwhile can take.
"$root/scripts/virtual-display.sh" --screen 1024x768x24 bash -c '
    set -euo pipefail
    # A home of its own: the single-instance lock and the settings store stay out of the real one.
    home=$(mktemp -d)
    mkdir -m 700 "$home/run"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run \
        ARDENTCAST_MESSAGES=stderr "$program" ${source:+"$source"} &
    pid=$!
    trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf $home" EXIT
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --name "^Ardentcast Home Edition\$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
    # Time for the probe and the still of a source.
    if [ -n "$source" ]; then sleep 3; else sleep 1; fi
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    # Keep the pointer off the window so no tooltip covers a page.
    xdotool mousemove 0 0
    number=1
    for page in video-input settings video-output encode; do
        import -window "$window" "$folder/$number-$page.png"
        # The notebook follows the keyboard from any control inside it.
        xdotool key --clearmodifiers ctrl+Page_Down
        sleep 0.5
        number=$((number + 1))
    done
'
ls "$folder"/*.png
