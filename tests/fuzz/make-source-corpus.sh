#!/usr/bin/env bash
# Makes the seed clips of the source fuzz target: one second, tiny pictures, one clip per
# container the file chooser offers, each a few kilobytes.
#   tests/fuzz/make-source-corpus.sh FOLDER
set -euo pipefail
folder=${1:?usage: $0 FOLDER}
mkdir -p "$folder"
picture="-f lavfi -i testsrc2=size=48x32:rate=5:duration=1"
sound="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1"
make() {
    local name=$1
    shift
    ffmpeg -nostdin -v error -y $picture $sound "$@" "$folder/$name"
}
make mpeg4-mp3.avi -c:v mpeg4 -q:v 20 -c:a libmp3lame -b:a 8k
make h264-aac.mp4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 8k \
    -movflags +faststart
make h264-aac-index-last.mov -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 8k
make mpeg1-mp2.mpg -r 25 -c:v mpeg1video -q:v 20 -c:a mp2 -ar 32000 -b:a 32k
make mpeg4-aac.3gp -c:v mpeg4 -q:v 20 -c:a aac -ar 8000 -b:a 8k
make mjpeg-pcm.avi -c:v mjpeg -q:v 20 -c:a pcm_u8
ls -l "$folder"
