#!/bin/sh
# Stays from service start to stop; notes its starts and its end.
cd "$(dirname "$0")"
echo start >> starts.log
trap 'echo ended >> starts.log; exit 0' TERM
printf '<b>resident is up</b>' > status.html
while :; do sleep 0.1; done
