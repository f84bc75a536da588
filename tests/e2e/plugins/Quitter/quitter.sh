#!/bin/sh
# A resident plug-in that ends by itself at once.
cd "$(dirname "$0")"
echo start >> starts.log
printf 'quitter ran' > answer.tbk
