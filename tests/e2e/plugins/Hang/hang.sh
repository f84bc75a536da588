#!/bin/sh
cd "$(dirname "$0")"
printf 'too late' > include.tbk
echo $$ > hang.pid
exec sleep 600
