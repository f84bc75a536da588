#!/bin/sh
# Dies of a fault before it writes anything.
kill -SEGV $$
