#!/usr/bin/env bash
# Runs the loader exit host many times at once, round after round, with the
# drivers the sample host is run with, and fails when any run ends with a
# signal or an error. Half the runs of a round keep their Audio object alive
# at the end of main, half delete it first.
# Usage: loader_exit.sh env-script host library assets rounds at-once
set -uo pipefail
env_script=$1 host=$2 library=$3 assets=$4 rounds=$5 at_once=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0 signalled=0 failed=0
for ((round = 1; round <= rounds; ++round)); do
  pids=() dirs=() modes=()
  for ((i = 0; i < at_once; ++i)); do
    dir="$work/$round-$i"
    mkdir -p "$dir"
    mode=$([ $((i % 2)) -eq 0 ] && echo keep || echo delete)
    (cd "$dir" && exec bash "$env_script" "$host" "$library" "$assets" "$dir" "$mode") >"$dir/log" 2>&1 &
    pids+=($!) dirs+=("$dir") modes+=("$mode")
  done
  for ((i = 0; i < at_once; ++i)); do
    wait "${pids[i]}"
    status=$?
    runs=$((runs + 1))
    if [ "$status" -eq 0 ]; then
      continue
    fi
    if [ "$status" -gt 128 ]; then
      signalled=$((signalled + 1))
      echo "round $round, run $i (${modes[i]} audio): ended with signal $((status - 128))"
    else
      failed=$((failed + 1))
      echo "round $round, run $i (${modes[i]} audio): exit code $status"
    fi
    tail -n 20 "${dirs[i]}/log"
  done
done
echo "$runs runs of the loader exit host, $at_once at once: $signalled ended with a signal, $failed failed otherwise"
[ "$signalled" -eq 0 ] && [ "$failed" -eq 0 ]
