#!/usr/bin/env bash
# zanrip-fdb's event loop at scale, run by scripts/bench: SWITCHES switches of
# 1,000 Q-BRIDGE entries (one fake agent each, on its own loopback address
# 127.0.y.z, SNMPv2c, 125 agents to a process) read at default options (paced at 20 requests a second
# per switch, default --jobs) but --no-neighbours, since roles hold every row
# to the end, against one such switch alone; the client pinned to two cores
# (taskset -c 0,1, the agents on the other cores where there are four or
# more) and unpinned. Also the share of the cores it ran on that the host of
# a virtual machine took meanwhile (steal time: a client cannot make it up). Prints the wall ratio,
# CPU per entry (and against snmpbulkwalk -v2c -Cr25 walking the same six
# columns of one switch, one process per column as net-snmp's tools go), the
# most threads seen and the peak memory, and for the switch alone its wall
# against the pacing bound ((requests - 1) / rate); medians of REPS runs, as
# "name: value unit" lines.
#
#   bench/fdb_loop_scale.sh BUILD_DIR SWITCHES [REPS]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
switches=$2
reps=${3:-3}
entries=1000
rate=20
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
. "$(dirname "$0")/fake_agents.sh"
trap fake_agents_cleanup EXIT


pin2=()
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then pin2=(taskset -c 0,1); fi
# The agents keep off the client's two cores where there are others.
if [ ${#pin2[@]} -gt 0 ] && [ "$(nproc)" -ge 4 ]; then fake_agent_cpus="2-$(($(nproc) - 1))"; fi
fake_agents_start "$switches" "$entries" "$work/hosts" spread
first=$(head -1 "$work/hosts")

# The clock ticks the host took from the cores /proc/stat names by the
# pattern (steal).
stolen() { awk -v cpus="$1" '$1 ~ cpus { s += $9 } END { print s + 0 }' /proc/stat; }
steal_share() {  # steal_share CPUS CORES TICKS NANOSECONDS: percent of those cores' time
  awk -v s="$3" -v t="$4" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f\n", 100 * s / hz / (n * t / 1e9) }'
}

# The most threads of the running client, from /proc, every 20 ms (read by
# the shell itself: a process started each time would run beside it).
threads_of() {
  local most=0 key value
  while kill -0 "$1" 2>/dev/null; do
    while read -r key value; do
      [ "$key" = Threads: ] && [ "$value" -gt "$most" ] && most=$value
    done <"/proc/$1/status" 2>/dev/null || true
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
  "$measure" -o /dev/null "${pin[@]}" "$fdb" walk -c public --no-neighbours --format csv --quiet "$@" >>"$work/$label" &
  local m=$!
  local child=""
  for _ in $(seq 100); do child=$(pgrep -P "$m" | head -1 || true); [ -n "$child" ] && break; sleep 0.005; done
  # taskset execs zanrip-fdb in place, so the child is the client.
  [ -n "$child" ] && threads_of "$child" >>"$work/$label.threads"
  wait "$m"
}

# The columns the walk reads of such a switch: the forwarding table's port
# and status, the VLAN map, the port map, ifName and ifDescr.
columns=(1.3.6.1.2.1.17.7.1.2.2.1.2 1.3.6.1.2.1.17.7.1.2.2.1.3 1.3.6.1.2.1.17.7.1.4.2.1.3 1.3.6.1.2.1.17.1.4.1.2
  1.3.6.1.2.1.31.1.1.1.1 1.3.6.1.2.1.2.2.1.2)
: >"$work/bulk"
for _ in $(seq "$reps"); do
  run one "${pin2[@]}" -- -o "$work/one.csv" "$first"
  before=$(stolen '^cpu[01]$') start=$(date +%s%N)
  run all "${pin2[@]}" -- -o "$work/all.csv" --hosts-file "$work/hosts"
  steal_share '^cpu[01]$' 2 $(($(stolen '^cpu[01]$') - before)) $(($(date +%s%N) - start)) >>"$work/all.stolen"
  before=$(stolen '^cpu[0-9]') start=$(date +%s%N)
  run free -- -o "$work/free.csv" --hosts-file "$work/hosts"
  steal_share '^cpu[0-9]' "$(nproc)" $(($(stolen '^cpu[0-9]') - before)) $(($(date +%s%N) - start)) >>"$work/free.stolen"
  cpu=0
  for column in "${columns[@]}"; do
    cost=$("$measure" -o "$work/bulk.out" "${pin2[@]}" snmpbulkwalk -v2c -Cr25 -On -c public "$first" "$column")
    cpu=$(awk -v a="$cpu" -v b="$(cut -d' ' -f2 <<<"$cost")" 'BEGIN { print a + b }')
  done
  echo "$cpu" >>"$work/bulk"
done
# The switch alone once more, with its summary line: the requests it sent.
"$measure" -o /dev/null "${pin2[@]}" "$fdb" walk -c public --no-neighbours --format csv -o "$work/one.csv" "$first" \
  >"$work/one.paced" 2>"$work/one.summary"
requests=$(sed -n 's/.* \([0-9][0-9]*\) requests, .*/\1/p' "$work/one.summary")
[ -n "$requests" ] || { cat "$work/one.summary" >&2; echo "no summary line for the switch alone" >&2; exit 1; }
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
  echo "fdb loop $switches switches $where share of its cores stolen by the host: $(median <"$work/$f.stolen") %"
done
bulk=$(per_entry "$(median <"$work/bulk")" "$entries")
echo "fdb loop 1 switch on 2 cores wall: $one_wall ms"
echo "fdb loop 1 switch on 2 cores cpu per entry: $(per_entry "$one_cpu" "$entries") us"
echo "fdb loop snmpbulkwalk -Cr25 6 columns of 1 switch cpu per entry: $bulk us"
for f in all free; do
  where=$([ "$f" = all ] && echo "on 2 cores" || echo "unpinned")
  cpu=$(cut -d' ' -f2 "$work/$f" | median)
  ours=$(per_entry "$cpu" $((switches * entries)))
  echo "fdb loop $switches switches $where cpu per entry ratio to snmpbulkwalk: $(ratio "$ours" "$bulk")"
done
paced=$(cut -d' ' -f1 "$work/one.paced")
bound=$(awk -v n="$requests" -v r="$rate" 'BEGIN { printf "%.3f", (n - 1) * 1000 / r }')
echo "fdb loop 1 switch requests: $requests"
echo "fdb loop 1 switch requests per entry: $(awk -v n="$requests" -v e="$entries" 'BEGIN { printf "%.4f", n / e }')"
echo "fdb loop 1 switch wall against the pacing bound ($bound ms): $(ratio "$paced" "$bound")"
