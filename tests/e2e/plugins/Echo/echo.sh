#!/bin/sh
# Writes its argument, as it came, into its answer file, then lingers a
# little so that overlapping runs would show.
cd "$(dirname "$0")"
printf 'args=%s|%s' "$#" "$1" > include.tbk
sleep 0.3
