#!/usr/bin/env bash
# Peak memory and the course of the progress when the sound and the picture of a source do not
# run side by side. For each source the encoder makes all three profiles; the table gives the wall
# time, the peak memory, its difference from the source whose tracks both last the whole length,
# and the job's percentage at a quarter, half and three quarters of the wall time (a job that
# waits for a track which has ended reads a few percent until its very end). Sources, 640x360
# 25 frame/s MPEG-4 + MP3, SECONDS long:
#   full        picture and sound both SECONDS
#   sound-2s    the sound ends after 2 s
#   picture-2s  the picture ends after 2 s
#   late-sound  the sound starts half way through
#   loose-avi   the sound stored 15 s ahead of the picture, no index to put them in step
#   bench/track_lengths.sh [BUILD_DIR] [SECONDS [CASE...]]     (defaults: build, 600, all five)
# where a CASE is one of full, sound-2s, picture-2s, late-sound, loose-avi (full always runs
# first, as the reference). Run it on a machine with nothing else busy: the percentages follow
# the wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(sound-2s picture-2s late-sound loose-avi)
encoder=$build/ardentcast-encode
[ -x "$encoder" ] || { echo "build $encoder first (./test)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_source() { # name video-seconds sound-seconds sound-delay [extra ffmpeg options...]
    local name=$1 video=$2 sound=$3 delay=$4
    shift 4
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$video" \
        -itsoffset "$delay" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$sound" \
        -ac 2 -c:v mpeg4 -q:v 4 -c:a libmp3lame "$@" "$work/$name"
}

make_source full.avi "$seconds" "$seconds" 0
for name in "${cases[@]}"; do
    case $name in
        full) ;;
        sound-2s) make_source sound-2s.avi "$seconds" 2 0 ;;
        picture-2s) make_source picture-2s.avi 2 "$seconds" 0 ;;
        late-sound) make_source late-sound.mkv "$seconds" $((seconds / 2)) $((seconds / 2)) ;;
        loose-avi)
            make_source loose-indexed.avi "$seconds" "$seconds" 0 -audio_preload 15000000
            # Without its index a reader takes the packets in the order they are stored.
            python3 - "$work/loose-indexed.avi" "$work/loose-avi.avi" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.rfind(b'idx1')
if at >= 0: data[at:at + 4] = b'JUNK'
open(sys.argv[2], 'wb').write(data)
PY
            ;;
        *) echo "unknown case $name" >&2; exit 2 ;;
    esac
done

run() { # label source -> one line of the table
    local label=$1 source=$2
    /usr/bin/time -f "%e %M" -o "$work/time" "$encoder" --quiet --overwrite \
        --progress "$work/progress" "$work/$source" "$work/out.acf" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    read -r wall peak <"$work/time"
    python3 - "$label" "$wall" "$peak" "${full_peak:-$peak}" "$work/progress" <<'PY'
import sys
label, wall, peak, full, path = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
samples, block = [], {}
for line in open(path):
    key, _, value = line.strip().partition('=')
    block[key] = value
    if key == 'progress':
        samples.append((int(block['elapsed_seconds']), int(block['percent'])))
        block = {}
def at(fraction):
    seen = [p for t, p in samples if t <= fraction * wall]
    return seen[-1] if seen else 0
print('%-18s %8.1f s %8.1f MiB %+8.1f MiB %7d %% %5d %% %5d %%' % (
    label, wall, peak / 1024, (peak - full) / 1024, at(0.25), at(0.5), at(0.75)))
PY
    if [ -z "${full_peak:-}" ]; then full_peak=$peak; fi
}

echo "ardentcast-encode ($build), three profiles, sources of $seconds s"
printf '%-18s %10s %12s %12s %9s %7s %7s\n' source wall peak "vs full" "at 1/4" "1/2" "3/4"
run full full.avi
for name in "${cases[@]}"; do
    case $name in
        full) ;;
        late-sound) run "$name" late-sound.mkv ;;
        *) run "$name" "$name.avi" ;;
    esac
done
