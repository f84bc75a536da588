#!/bin/sh
# Ends as its argument asks, so that every way of not answering shows.
cd "$(dirname "$0")"
case "$1" in
  ok) printf 'fresh answer' > include.tbk ;;
  fail) exit 3 ;;
  crash) kill -SEGV $$ ;;
  silent) exit 0 ;;
  late-fail) printf 'half an answer' > include.tbk; exit 1 ;;
esac
