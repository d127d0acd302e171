#!/usr/bin/env bash
# zanrip-fdb's peak memory on one large switch, run by scripts/bench: one
# fake agent of ENTRIES Q-BRIDGE entries (default 100,000), read with
# --format csv to a file (pacing off: the memory does not depend on it),
# against snmpbulkwalk -v2c -Cr25 walking the same six columns, one process
# per column as net-snmp's tools go (its peak: the largest of the six). Also
# the CPU per entry of both. Medians of REPS runs, as "name: value unit"
# lines; fails when the walk does not give every row.
#
#   bench/fdb_walk_memory.sh BUILD_DIR [REPS [ENTRIES]]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
reps=${2:-3}
entries=${3:-100000}
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
. "$(dirname "$0")/fake_agents.sh"
trap fake_agents_cleanup EXIT


fake_agents_start 1 "$entries" "$work/hosts"
host=$(head -1 "$work/hosts")
columns=(1.3.6.1.2.1.17.7.1.2.2.1.2 1.3.6.1.2.1.17.7.1.2.2.1.3 1.3.6.1.2.1.17.7.1.4.2.1.3 1.3.6.1.2.1.17.1.4.1.2
  1.3.6.1.2.1.31.1.1.1.1 1.3.6.1.2.1.2.2.1.2)

: >"$work/ours"; : >"$work/theirs"
for _ in $(seq "$reps"); do
  "$measure" -o /dev/null "$fdb" walk -c public --no-neighbours --rate 0 --format csv --quiet -o "$work/out.csv" "$host" >>"$work/ours"
  cpu=0
  peak=0
  for column in "${columns[@]}"; do
    read -r _ c p <<<"$("$measure" -o "$work/bulk.out" snmpbulkwalk -v2c -Cr25 -On -c public "$host" "$column")"
    cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN { print a + b }')
    [ "$p" -gt "$peak" ] && peak=$p
  done
  echo "$cpu $peak" >>"$work/theirs"
done
rows=$(($(wc -l <"$work/out.csv") - 1))
[ "$rows" -eq "$entries" ] || { echo "zanrip-fdb read $rows entries, $entries expected" >&2; exit 1; }

ours_rss=$(cut -d' ' -f3 "$work/ours" | median)
ours_cpu=$(cut -d' ' -f2 "$work/ours" | median)
theirs_cpu=$(cut -d' ' -f1 "$work/theirs" | median)
theirs_rss=$(cut -d' ' -f2 "$work/theirs" | median)
echo "fdb walk 1 switch x $entries entries csv peak memory: $ours_rss KiB"
echo "fdb walk 1 switch x $entries entries snmpbulkwalk -Cr25 peak memory: $theirs_rss KiB"
echo "fdb walk 1 switch x $entries entries peak memory ratio: $(ratio "$ours_rss" "$theirs_rss")"
echo "fdb walk 1 switch x $entries entries cpu per entry ours: $(per_entry "$ours_cpu" "$entries") us"
echo "fdb walk 1 switch x $entries entries cpu per entry snmpbulkwalk: $(per_entry "$theirs_cpu" "$entries") us"
echo "fdb walk 1 switch x $entries entries cpu ratio: $(ratio "$ours_cpu" "$theirs_cpu")"
