#!/usr/bin/env bash
# ardentcast-batch over 24 clips of 10 s (640x360 25 frame/s MPEG-4 + MP3, all three profiles),
# against the same clips encoded one by one with ardentcast-encode:
#   one by one   ardentcast-encode per clip, one after another
#   --jobs 1     the batch, one job at a time
#   default      the batch with its default number of jobs (one per core)
# For each it prints the wall time, clips per minute and the CPU use (user + system time over
# wall time and cores: 100 % is every core busy all the time), and the batch's overhead per item
# (the --jobs 1 wall time less the one-by-one wall time, per clip).
#   bench/batch.sh [BUILD_DIR]     (default: build; run ./run or ./test first)
# Run it on a machine with nothing else busy: the figures are wall times.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
encoder=$build/ardentcast-encode
batch=$build/ardentcast-batch
for program in "$encoder" "$batch"; do
    [ -x "$program" ] || { echo "build $program first (./test)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

clips=24
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25:duration=10" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=10" -ac 2 \
    -c:v mpeg4 -q:v 4 -c:a libmp3lame "$work/clip.avi"
mkdir "$work/clips"
for i in $(seq -w 1 $clips); do cp "$work/clip.avi" "$work/clips/clip$i.avi"; done

manifest() { # folder -> a manifest of every clip into folder
    mkdir -p "$work/$1"
    for clip in "$work"/clips/*.avi; do
        printf '%s\t%s/%s.acf\n' "$clip" "$1" "$(basename "$clip" .avi)"
    done >"$work/$1.tsv"
}

# label command... -> prints "wall cpu" and a line of figures
measure() {
    local label=$1 log=$work/$1.time
    shift
    /usr/bin/time -f "%e %U %S" -o "$log" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        exit 1
    }
    read -r wall user system <"$log"
    awk -v label="$label" -v wall="$wall" -v cpu="$user" -v sys="$system" \
        -v clips=$clips -v cores="$cores" 'BEGIN {
            cpu += sys
            printf "%-12s wall %7.2f s  %6.1f clips/min  CPU %6.2f s = %5.1f %% of %d cores\n",
                label, wall, clips * 60 / wall, cpu, 100 * cpu / (wall * cores), cores
        }'
    echo "$wall" >"$work/$label.wall"
}

one_by_one() {
    mkdir -p "$work/single"
    for clip in "$work"/clips/*.avi; do
        "$encoder" --quiet "$clip" "$work/single/$(basename "$clip" .avi).acf"
    done
}

export -f one_by_one
export encoder work

echo "$clips clips of 10 s, $cores cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
measure one-by-one bash -c one_by_one
manifest jobs1
measure jobs-1 "$batch" --quiet --jobs 1 "$work/jobs1.tsv"
manifest default
measure default "$batch" --quiet "$work/default.tsv"
awk -v single="$(cat "$work/one-by-one.wall")" -v batch="$(cat "$work/jobs-1.wall")" \
    -v clips=$clips 'BEGIN {
        printf "overhead per item (--jobs 1 against one by one): %.0f ms\n",
            1000 * (batch - single) / clips
    }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (figures from a busy machine are provisional)"
