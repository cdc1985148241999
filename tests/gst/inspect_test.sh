#!/bin/sh
# gst-inspect-1.0 vexacapsrc finds the build's plugin and describes the element without a
# warning: its properties, and the raw and Bayer caps of its pad.
set -u
out=$(gst-inspect-1.0 vexacapsrc 2>&1)
status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "gst-inspect-1.0 failed with $status"; exit 1; }
if echo "$out" | grep -E -q "WARNING|CRITICAL|ERROR"; then
  echo "gst-inspect-1.0 printed a warning"
  exit 1
fi
for expected in "Long-name                VexaCap camera source" "camera " "serial " "exposure " \
    "gain " "auto-exposure " "settings " "video/x-bayer" "GRAY16_LE" "BGRx"; do
  echo "$out" | grep -F -q "$expected" || { echo "missing from gst-inspect-1.0: $expected"; exit 1; }
done
