#!/usr/bin/env bash
# zanrip-fdb's event loop at scale, run by scripts/bench: SWITCHES switches of
# 1,000 Q-BRIDGE entries (one fake agent each, on its own loopback address
# 127.0.y.z, SNMPv2c) read at default options (paced at 20 requests a second
# per switch, default --jobs), against one such switch alone; the client
# pinned to two cores (taskset -c 0,1) and unpinned. Prints the wall ratio,
# CPU per entry, the most threads seen and the peak memory, medians of REPS
# runs, as "name: value unit" lines.
#
#   bench/fdb_loop_scale.sh BUILD_DIR SWITCHES [REPS]
set -euo pipefail

build=$1
switches=$2
reps=${3:-3}
entries=1000
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'; }
per_entry() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f", t * 1000 / n }'; }

address() { echo "127.0.$(($1 / 250 + 1)).$(($1 % 250 + 1))"; }
for i in $(seq 0 $((switches - 1))); do
  "$agent" --address "$(address "$i")" --port 0 --port-file "$work/port.$i" --qbridge "$entries" \
    --community public >/dev/null 2>&1 &
  pids+=($!)
done
: >"$work/hosts"
for i in $(seq 0 $((switches - 1))); do
  for _ in $(seq 400); do [ -s "$work/port.$i" ] && break; sleep 0.05; done
  [ -s "$work/port.$i" ] || { echo "fake agent $i did not start" >&2; exit 1; }
  echo "$(address "$i"):$(cat "$work/port.$i")" >>"$work/hosts"
done
first=$(head -1 "$work/hosts")

# The most threads of the running client, from /proc, every 20 ms.
threads_of() {
  local most=0 n
  while kill -0 "$1" 2>/dev/null; do
    n=$( (find /proc/"$1"/task -mindepth 1 -maxdepth 1 2>/dev/null || true) | wc -l)
    [ "$n" -gt "$most" ] && most=$n
    sleep 0.02
  done
  echo "$most"
}

run() {  # run LABEL PIN... -- ARGS: one measured run, its threads appended to LABEL.threads
  local label=$1
  shift
  local pin=()
  while [ "$1" != "--" ]; do pin+=("$1"); shift; done
  shift
  "$measure" -o /dev/null "${pin[@]}" "$fdb" walk -c public --format csv --quiet "$@" >>"$work/$label" &
  local m=$!
  local child=""
  for _ in $(seq 100); do child=$(pgrep -P "$m" | head -1 || true); [ -n "$child" ] && break; sleep 0.005; done
  # taskset execs zanrip-fdb in place, so the child is the client.
  [ -n "$child" ] && threads_of "$child" >>"$work/$label.threads"
  wait "$m"
}

pin2=()
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then pin2=(taskset -c 0,1); fi
for _ in $(seq "$reps"); do
  run one "${pin2[@]}" -- -o "$work/one.csv" "$first"
  run all "${pin2[@]}" -- -o "$work/all.csv" --hosts-file "$work/hosts"
  run free -- -o "$work/free.csv" --hosts-file "$work/hosts"
done
for f in all free; do
  rows=$(($(wc -l <"$work/$f.csv") - 1))
  [ "$rows" -eq $((switches * entries)) ] || { echo "zanrip-fdb read $rows entries of $switches switches, $((switches * entries)) expected" >&2; exit 1; }
done

one_wall=$(cut -d' ' -f1 "$work/one" | median)
one_cpu=$(cut -d' ' -f2 "$work/one" | median)
for f in all free; do
  wall=$(cut -d' ' -f1 "$work/$f" | median)
  cpu=$(cut -d' ' -f2 "$work/$f" | median)
  rss=$(cut -d' ' -f3 "$work/$f" | median)
  threads=$(sort -g "$work/$f.threads" | tail -1)
  where=$([ "$f" = all ] && echo "on 2 cores" || echo "unpinned")
  echo "fdb loop $switches switches $where wall: $wall ms"
  echo "fdb loop $switches switches $where wall ratio to one switch: $(ratio "$wall" "$one_wall")"
  echo "fdb loop $switches switches $where cpu per entry: $(per_entry "$cpu" $((switches * entries))) us"
  echo "fdb loop $switches switches $where threads at most: $threads"
  echo "fdb loop $switches switches $where peak memory: $rss KiB"
done
echo "fdb loop 1 switch on 2 cores wall: $one_wall ms"
echo "fdb loop 1 switch on 2 cores cpu per entry: $(per_entry "$one_cpu" "$entries") us"
