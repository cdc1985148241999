#!/bin/sh
# An emulated camera encoded to a file (JPEG in AVI, at the camera's frame-rate limit of 15 fps),
# then read back by gst-discoverer-1.0: one JPEG stream of the camera's size and rate, four
# seconds long. Usage: file_test.sh VEXASIM_RUN FOLDER
set -eu
run=$1 folder=$2
rm -rf "$folder" && mkdir -p "$folder"
"$run" --camera VXU3-130C -- gst-launch-1.0 -q vexacapsrc num-buffers=60 \
  settings="frame-rate=on,15 gain=40" ! videoconvert ! jpegenc ! avimux ! \
  filesink location="$folder/capture.avi"
out=$(gst-discoverer-1.0 "$folder/capture.avi")
echo "$out"
for expected in "video #1: JPEG" "Width: 1280" "Height: 1024" "Frame rate: 15/1" \
    "Duration: 0:00:04.0"; do
  echo "$out" | grep -F -q "$expected" || { echo "missing from gst-discoverer-1.0: $expected"; exit 1; }
done
rm -rf "$folder"
