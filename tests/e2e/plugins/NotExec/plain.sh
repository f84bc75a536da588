#!/bin/sh
printf x > "$(dirname "$0")/include.tbk"
