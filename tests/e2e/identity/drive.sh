#!/usr/bin/env bash
# A named script that drives the pointer through xdotool, which it starts as a helper.
xdotool mousemove "$1" "$2" sleep "$3" mousemove "$(($1 + 4))" "$2"
echo "drove the pointer"
