#!/bin/sh
# Answers with what it was handed: the query as it came, the visitor's
# address and its one argument.
cd "$(dirname "$0")"
printf '%s|%s|%s' "$QUERY_STRING" "$REMOTE_ADDR" "$1" > answer.txt
