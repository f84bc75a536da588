#!/bin/sh
# Answers with a whole page, sent as a file rather than inside the frame.
cd "$(dirname "$0")"
printf '<html><body>%s</body></html>' "$1" > answer.html
