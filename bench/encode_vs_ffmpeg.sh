#!/usr/bin/env bash
# Times ardentcast-encode against the ffmpeg command asked for the same work: the three profiles'
# renditions (Theora at each profile's size, frame rate and bitrate, keyframe every 64 frames;
# Vorbis in managed mode with minimum = nominal = maximum bitrate, as the encoder asks libvorbis),
# once one after another and once three processes at once. Two sources:
#   576p: 30 s 720x576 25 frame/s MPEG-4 + MP3
#   1080p: 120 s 1920x1080 30 frame/s MPEG-4 + AAC
# For each it prints wall time, total CPU time (user + system) and peak memory, the 2-core floor
# (the encoder's total CPU time / 2: the best wall time two cores allow), and the ratios.
#   bench/encode_vs_ffmpeg.sh [BUILD_DIR]     (default: build; run ./run or ./test first)
# Run it on a machine with nothing else busy: the figures are wall times.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
encoder=$build/ardentcast-encode
[ -x "$encoder" ] || { echo "build $encoder first (./test)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_source() { # name size rate seconds video-codec audio-codec
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=$2:rate=$3:duration=$4" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$4" -ac 2 \
        -c:v "$5" -q:v 4 -c:a "$6" "$work/$1"
}

measure() { # label command... -> "wall cpu peak_kib"
    local log=$work/$1.time
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$log"
}

# ffmpeg for one profile: source name width height rate video_kbps audio_kbps sample_rate channels
rendition() {
    local a=$(($6 * 1000))
    ffmpeg -nostdin -v error -y -i "$work/$1" -vf "scale=$2:$3" -r "$4" \
        -c:v libtheora -b:v "$5k" -g 64 \
        -c:a libvorbis -b:a "$a" -minrate "$a" -maxrate "$a" -ar "$7" -ac "$8" \
        "$work/$1-$2.ogg"
}
export -f rendition
export work

compare() { # source name, Modem/LoFi/HiFi heights
    local name=$1 modem=$2 lofi=$3 hifi=$4
    export name modem lofi hifi
    local profiles='rendition "$name" 240 "$modem" 10 40 12 11025 1
                    rendition "$name" 320 "$lofi" 22 256 40 22050 2
                    rendition "$name" 432 "$hifi" 25 512 48 44100 2'
    read -r ours_s ours_cpu ours_kb < <(measure ours "$encoder" --quiet --overwrite \
        "$work/$name" "$work/out.acf")
    read -r seq_s seq_cpu seq_kb < <(measure sequential bash -c "set -e; $profiles")
    read -r par_s par_cpu par_kb < <(measure parallel bash -c \
        "$(sed 's/$/ \&/' <<<"$profiles") wait")
    echo "== $name"
    printf '  %-34s %7.2f s wall %7.2f s CPU  peak %7d KiB\n' \
        "ardentcast-encode" "$ours_s" "$ours_cpu" "$ours_kb" \
        "ffmpeg, one after another" "$seq_s" "$seq_cpu" "$seq_kb" \
        "ffmpeg, three at once" "$par_s" "$par_cpu" "$par_kb"
    awk -v o="$ours_s" -v c="$ours_cpu" -v p="$par_s" -v s="$seq_s" 'BEGIN {
        printf "  2-core floor (encoder CPU / 2):     %7.2f s\n", c / 2
        printf "  encoder / ffmpeg three at once:     %7.2f\n", o / p
        printf "  encoder / ffmpeg one after another: %7.2f\n", o / s
        printf "  encoder / 2-core floor:             %7.2f\n", o / (c / 2)
    }'
}

make_source src576.avi 720x576 25 30 mpeg4 libmp3lame
compare src576.avi 192 256 352
make_source src1080.mp4 1920x1080 30 120 mpeg4 aac
compare src1080.mp4 144 192 256
