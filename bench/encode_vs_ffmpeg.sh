#!/usr/bin/env bash
# Times ardentcast-encode against the ffmpeg command doing the same work: three renditions of a
# 60 s 720x576 25 frame/s source with stereo 44100 Hz sound, Theora + Vorbis at the profiles'
# sizes, frame rates and bitrates. Prints both wall times, their ratio and both peak memories.
#   bench/encode_vs_ffmpeg.sh [BUILD_DIR]     (default: build; run ./run or ./test first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
encoder=$build/ardentcast-encode
[ -x "$encoder" ] || { echo "build $encoder first (./test)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$work/source.avi
ffmpeg -nostdin -v error -y \
    -f lavfi -i testsrc2=size=720x576:rate=25:duration=60 \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -ac 2 \
    -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 128k "$source"

measure() { # label command... -> prints "seconds kilobytes"
    local log=$work/$1.time
    shift
    /usr/bin/time -f "%e %M" -o "$log" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    cat "$log"
}

read -r ours_s ours_kb < <(measure ours "$encoder" --quiet --overwrite "$source" "$work/out.acf")

ffmpeg_three() {
    # Modem, LoFi, HiFi one after another, as the encoder does.
    ffmpeg -nostdin -v error -y -i "$source" -vf scale=240:192 -r 10 -c:v libtheora -b:v 40k \
        -c:a libvorbis -b:a 12k -ar 11025 -ac 1 "$work/modem.ogg" &&
    ffmpeg -nostdin -v error -y -i "$source" -vf scale=320:256 -r 22 -c:v libtheora -b:v 256k \
        -c:a libvorbis -b:a 40k -ar 22050 -ac 2 "$work/lofi.ogg" &&
    ffmpeg -nostdin -v error -y -i "$source" -vf scale=432:352 -r 25 -c:v libtheora -b:v 512k \
        -c:a libvorbis -b:a 48k -ar 44100 -ac 2 "$work/hifi.ogg"
}
export -f ffmpeg_three
export source work
read -r ff_s ff_kb < <(measure ffmpeg bash -c ffmpeg_three)

printf 'ardentcast-encode: %6.2f s  peak %7d KiB\n' "$ours_s" "$ours_kb"
printf 'ffmpeg (3 runs):   %6.2f s  peak %7d KiB (largest single run)\n' "$ff_s" "$ff_kb"
awk -v a="$ours_s" -v b="$ff_s" 'BEGIN { printf "ratio (ours / ffmpeg): %.2f\n", a / b }'
