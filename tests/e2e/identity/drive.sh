#!/usr/bin/env bash
# A named script that drives the pointer through xdotool, which it starts as a helper: a few
# steps, then the helper stays a while before it ends.
xdotool mousemove "$1" "$2" sleep 0.5 mousemove "$(($1 + 4))" "$2" sleep 0.5 mousemove "$1" "$2" \
  sleep 0.5 mousemove "$(($1 + 4))" "$2" sleep "$3"
echo "drove the pointer"
