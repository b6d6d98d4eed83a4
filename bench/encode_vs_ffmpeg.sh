#!/usr/bin/env bash
# Times ardentcast-encode against the ffmpeg command asked for the same work: the profiles'
# renditions (Theora at each profile's size, frame rate and bitrate, keyframe every 64 frames;
# Vorbis in managed mode with minimum = nominal = maximum bitrate, as the encoder asks libvorbis).
# Two sources:
#   576p: 30 s 720x576 25 frame/s MPEG-4 + MP3
#   1080p: 120 s 1920x1080 30 frame/s MPEG-4 + AAC
# What it prints, each figure with the load average of the machine when it was taken:
#   - one profile (HiFi, 576p): the encoder against ffmpeg doing HiFi alone, in rounds that
#     alternate the two, with the ratio of each round;
#   - three profiles (576p, then 1080p): the encoder against ffmpeg running the three renditions
#     at once, alternated the same way, with the peak memory;
#   - the encoder with each profile's video in one piece (ARDENTCAST_SINGLE_PASS=1, as before
#     chunks) beside the chunked encode: the CPU time each took, and for HiFi at 576p the video's
#     size, its PSNR against the source scaled as the encoder scales it (ffmpeg's psnr filter),
#     and the highest bitrate over any 5 s window against the profile's 512 kbit/s.
#   bench/encode_vs_ffmpeg.sh [BUILD_DIR]     (default: build; run ./run or ./test first)
#   ROUNDS=N (default 3) sets the rounds of each alternation.
# Run it on a machine with nothing else busy: the figures are wall times, and the load average
# says how busy the machine was.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${ROUNDS:-3}
encoder=$build/ardentcast-encode
inspector=$build/ardentcast-inspect
[ -x "$encoder" ] || { echo "build $encoder first (./test)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }

make_source() { # name size rate seconds video-codec audio-codec
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=$2:rate=$3:duration=$4" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$4" -ac 2 \
        -c:v "$5" -q:v 4 -c:a "$6" "$work/$1"
}

measure() { # label command... -> "wall cpu peak_kib load"
    local log=$work/$1.time before
    shift
    before=$(load)
    /usr/bin/time -f "%e %U %S %M" -o "$log" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    awk -v l="$before" '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, l }' "$log"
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

row() { # label wall cpu peak load
    printf '  %-40s %7.2f s wall %7.2f s CPU  peak %7d KiB  load %5s\n' "$@"
}

# Rounds of the encoder and an ffmpeg command in turn; prints each run and the ratio of each
# round's walls, then the median ratio.
alternate() { # label encoder-arguments ffmpeg-script
    local label=$1 arguments=$2 script=$3 ratios=()
    for round in $(seq "$rounds"); do
        read -r o_s o_cpu o_kb o_load < <(measure ours "$encoder" --quiet --overwrite \
            $arguments "$work/out.acf")
        read -r f_s f_cpu f_kb f_load < <(measure ffmpeg bash -c "$script")
        row "ardentcast-encode, round $round" "$o_s" "$o_cpu" "$o_kb" "$o_load"
        row "$label, round $round" "$f_s" "$f_cpu" "$f_kb" "$f_load"
        ratios+=("$(awk -v o="$o_s" -v f="$f_s" 'BEGIN { printf "%.2f", o / f }')")
    done
    printf '  encoder / %s by round: %s; median %s\n' "$label" "${ratios[*]}" \
        "$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
}

# Video bytes, PSNR against the source scaled to the profile, and the highest 5 s window in
# kbit/s of the video of stream 0 of an .acf: source width height -> "bytes psnr window"
quality() {
    local acf=$1 source=$2 width=$3 height=$4 ogg=$work/quality.ogg psnr window bytes
    "$inspector" --extract 0 "$ogg" "$acf" >/dev/null
    psnr=$(ffmpeg -nostdin -i "$ogg" -i "$source" -lavfi \
        "[1:v]scale=$width:$height:flags=bicubic[ref];[0:v][ref]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.]*\).*/\1/p' | tail -1)
    read -r bytes window < <(ffprobe -v error -select_streams v:0 \
        -show_entries packet=pts_time,size -of csv=p=0 "$ogg" |
        awk -F, -v w=5 '{ t[NR] = $1; s[NR] = $2; total += $2 }
            END { j = 1; sum = 0; best = 0
                  for (i = 1; i <= NR; i++) {
                      sum += s[i]
                      while (t[i] - t[j] >= w) { sum -= s[j]; j++ }
                      if (sum > best) best = sum
                  }
                  printf "%d %.0f\n", total, best * 8 / w / 1000 }')
    echo "$bytes $psnr $window"
}

hifi_script='rendition "$name" 432 "$hifi" 25 512 48 44100 2'
three_script='rendition "$name" 240 "$modem" 10 40 12 11025 1 &
       rendition "$name" 320 "$lofi" 22 256 40 22050 2 &
       rendition "$name" 432 "$hifi" 25 512 48 44100 2 & wait'

echo "ardentcast-encode against ffmpeg; threads: $(nproc) cores; started at load $(load)"

make_source src576.avi 720x576 25 30 mpeg4 libmp3lame
export name=src576.avi modem=192 lofi=256 hifi=352
echo "== one profile: HiFi, 576p 30 s"
alternate "ffmpeg HiFi" "--profiles HiFi $work/src576.avi" "$hifi_script"

echo "== HiFi, 576p 30 s: chunks against one pass"
read -r c_s c_cpu c_kb c_load < <(measure chunked "$encoder" --quiet --overwrite \
    --profiles HiFi "$work/src576.avi" "$work/chunked.acf")
read -r p_s p_cpu p_kb p_load < <(ARDENTCAST_SINGLE_PASS=1 measure onepass "$encoder" --quiet \
    --overwrite --profiles HiFi "$work/src576.avi" "$work/onepass.acf")
row "chunks" "$c_s" "$c_cpu" "$c_kb" "$c_load"
row "one pass" "$p_s" "$p_cpu" "$p_kb" "$p_load"
read -r c_bytes c_psnr c_window < <(quality "$work/chunked.acf" "$work/src576.avi" 432 352)
read -r p_bytes p_psnr p_window < <(quality "$work/onepass.acf" "$work/src576.avi" 432 352)
awk -v cb="$c_bytes" -v cp="$c_psnr" -v cw="$c_window" -v pb="$p_bytes" -v pp="$p_psnr" \
    -v pw="$p_window" -v cc="$c_cpu" -v pc="$p_cpu" 'BEGIN {
    printf "  %-10s %9s %9s %17s\n", "", "video", "PSNR", "highest 5 s"
    printf "  %-10s %9d B %6.2f dB %7.0f kbit/s = %.2fx 512\n", "chunks", cb, cp, cw, cw / 512
    printf "  %-10s %9d B %6.2f dB %7.0f kbit/s = %.2fx 512\n", "one pass", pb, pp, pw, pw / 512
    printf "  chunks - one pass: size %+.2f %%, PSNR %+.3f dB, CPU %+.1f %%\n",
        (cb / pb - 1) * 100, cp - pp, (cc / pc - 1) * 100
}'

echo "== three profiles, 576p 30 s"
alternate "ffmpeg three at once" "$work/src576.avi" "$three_script"
read -r p_s p_cpu p_kb p_load < <(ARDENTCAST_SINGLE_PASS=1 measure onepass3 "$encoder" --quiet \
    --overwrite "$work/src576.avi" "$work/onepass.acf")
row "one pass (CPU against the rounds above)" "$p_s" "$p_cpu" "$p_kb" "$p_load"

make_source src1080.mp4 1920x1080 30 120 mpeg4 aac
export name=src1080.mp4 modem=144 lofi=192 hifi=256
echo "== three profiles, 1080p 120 s"
alternate "ffmpeg three at once" "$work/src1080.mp4" "$three_script"
read -r p_s p_cpu p_kb p_load < <(ARDENTCAST_SINGLE_PASS=1 measure onepass1080 "$encoder" \
    --quiet --overwrite "$work/src1080.mp4" "$work/onepass.acf")
row "one pass (CPU against the rounds above)" "$p_s" "$p_cpu" "$p_kb" "$p_load"
echo "finished at load $(load)"
