#!/bin/sh
# Takes a second per visitor and notes each run.
cd "$(dirname "$0")"
echo "$1" >> runs.log
sleep 1
printf '%s' "$1" > include.tbk
