#!/usr/bin/env bash
# zanrip-fdb at scale, run by scripts/bench: 200 switches of 1,000 Q-BRIDGE
# entries each (200 fake agents on loopback, SNMPv2c) read at once with
# --jobs 200 --rate 100, against one such switch alone; CPU per entry against
# snmpbulkwalk -v2c -Cr25 walking the same five subtrees of one switch; peak
# memory. The clients run on two cores (taskset -c 0,1), the agents anywhere.
# Prints "name: value unit" lines; medians of REPS runs.
#
#   bench/fdb_report_scale.sh BUILD_DIR [REPS]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
reps=${2:-5}
switches=200
entries=1000
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
. "$(dirname "$0")/fake_agents.sh"
trap fake_agents_cleanup EXIT


fake_agents_start "$switches" "$entries" "$work/hosts"
first=$(head -1 "$work/hosts")

: >"$work/one"; : >"$work/all"; : >"$work/bulk"
for _ in $(seq "$reps"); do
  "$measure" -o /dev/null taskset -c 0,1 "$fdb" walk -c public --no-neighbours --rate 100 --format csv --quiet -o "$work/one.csv" "$first" >>"$work/one"
  "$measure" -o /dev/null taskset -c 0,1 "$fdb" walk -c public --no-neighbours --rate 100 --format csv --quiet -o "$work/all.csv" \
    --jobs "$switches" --hosts-file "$work/hosts" >>"$work/all"
  # snmpbulkwalk, one subtree per process, as net-snmp's tools go: the
  # forwarding table, the VLAN map, the port map, ifName and ifDescr.
  cpu=0
  for subtree in 1.3.6.1.2.1.17.7.1.2.2.1 1.3.6.1.2.1.17.7.1.4.2.1.3 1.3.6.1.2.1.17.1.4.1.2 \
    1.3.6.1.2.1.31.1.1.1.1 1.3.6.1.2.1.2.2.1.2; do
    cost=$("$measure" -o "$work/bulk.out" taskset -c 0,1 snmpbulkwalk -v2c -Cr25 -On -c public "$first" "$subtree")
    cpu=$(awk -v a="$cpu" -v b="$(cut -d' ' -f2 <<<"$cost")" 'BEGIN { print a + b }')
  done
  echo "$cpu" >>"$work/bulk"
done
rows=$(($(wc -l <"$work/all.csv") - 1))
[ "$rows" -eq $((switches * entries)) ] || { echo "zanrip-fdb read $rows entries of $switches switches, $((switches * entries)) expected" >&2; exit 1; }
rows=$(($(wc -l <"$work/one.csv") - 1))
[ "$rows" -eq "$entries" ] || { echo "zanrip-fdb read $rows entries of one switch, $entries expected" >&2; exit 1; }

one_wall=$(cut -d' ' -f1 "$work/one" | median)
one_cpu=$(cut -d' ' -f2 "$work/one" | median)
all_wall=$(cut -d' ' -f1 "$work/all" | median)
all_cpu=$(cut -d' ' -f2 "$work/all" | median)
all_rss=$(cut -d' ' -f3 "$work/all" | median)
one_rss=$(cut -d' ' -f3 "$work/one" | median)
bulk_cpu=$(median <"$work/bulk")
ours_all=$(per_entry "$all_cpu" $((switches * entries)))
ours_one=$(per_entry "$one_cpu" "$entries")
theirs=$(per_entry "$bulk_cpu" "$entries")
echo "fdb walk 1 switch x $entries entries wall: $one_wall ms"
echo "fdb walk $switches switches x $entries entries wall: $all_wall ms"
echo "fdb walk $switches switches wall ratio: $(ratio "$all_wall" "$one_wall")"
echo "fdb walk $switches switches cpu per entry ours: $ours_all us"
echo "fdb walk 1 switch cpu per entry ours: $ours_one us"
echo "fdb walk 1 switch cpu per entry snmpbulkwalk: $theirs us"
echo "fdb walk $switches switches cpu per entry ratio: $(ratio "$ours_all" "$theirs")"
echo "fdb walk 1 switch cpu per entry ratio: $(ratio "$ours_one" "$theirs")"
echo "fdb walk 1 switch peak memory: $one_rss KiB"
echo "fdb walk $switches switches peak memory: $all_rss KiB"
