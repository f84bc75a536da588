#!/usr/bin/env bash
# Pictures of Gullwatch's window (each tab, with messages, one in Chinese) and
# of the message plug-in's About window, taken under Xvfb and written as PNG
# files into the folder given.
#
#   scripts/gullwatch_screenshots.sh OUTPUT_FOLDER
#
# BUILD_DIR names the build folder (default build); the program is built there
# when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT_FOLDER" >&2
  exit 2
fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
build=${BUILD_DIR:-build}
program="$build/tests/monitor/widgets/gullwatch_screenshots"
if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -DTARNBROOK_GUI=ON >/dev/null
  cmake --build "$build" --target gullwatch_screenshots -j"$(nproc)"
fi

# A monitor folder with the logs of two earlier days.
folder=$(mktemp -d /tmp/gullwatch-shots.XXXXXX)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/Data"
record() {  # time name message: one day-log record
  printf '%s\002\005\017%s\002\005\017%s\003\004\014' "$1" "$2" "$3"
}
{
  record 09:12:40 "Maria" "Good morning! The link to the slides works now, thank you."
  record 11:03:05 "李娜" "请问这个文件夹里的视频可以下载吗？"
  record 16:47:19 "Tom Baker" $'Could you share the 2005 folder as well?\r\nThanks, Tom'
  record 08:30:00 "Olu" "Got everything, bye."
} >"$folder/Data/$(date -d '2 days ago' +%Y%m%d).log"
{
  record 10:15:00 "Chen" "Test message"
  record 21:40:33 "Sandra" "Your server was down for a few minutes tonight."
} >"$folder/Data/$(date -d 'yesterday' +%Y%m%d).log"

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$program" "$folder" "$out"
