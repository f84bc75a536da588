#!/bin/sh
# A large answer with every byte value in it.
cd "$(dirname "$0")"
head -c 5000000 /dev/urandom > include.tbk
