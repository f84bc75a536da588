#!/bin/sh
# A large answer with every byte value in it; sent.bin keeps what was
# answered, since the answer file itself leaves the folder with its visitor.
cd "$(dirname "$0")"
head -c 5000000 /dev/urandom > sent.bin
cp sent.bin include.tbk
