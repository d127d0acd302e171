#!/usr/bin/env bash
# zanrip-fdb's addresses, run by scripts/bench:
#  - a switch of 20,000 forwarding entries that is also a router of 50,000
#    neighbours (ipNetToMediaTable; 20,000 of them the switch's MACs), served
#    by the fake agent: the CPU of the walk without --arp, of the walk as an
#    `arp` line, and of the join alone (bench/fdb_arp_join.cpp, in process),
#    with the join's share of the walk without --arp (goal: at most 0.10);
#  - find --from over two CSV files of 1,000,000 rows each (diff's bench
#    files): wall time (goal under 2 s) and peak memory against diff of the
#    same files (goal under 2x).
# Prints "name: value unit" lines; medians of REPS runs.
#
#   bench/fdb_arp.sh BUILD_DIR [REPS]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
reps=${2:-5}
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT


entries=20000
neighbours=50000
python3 "$root/tools/make_fdb_snmprec.py" synthetic "$entries" "$work/fdb.snmprec"
python3 - "$work/fdb.snmprec" "$entries" "$neighbours" <<'PY'
import sys
path, entries, neighbours = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
records = [line.rstrip("\n") for line in open(path) if line.strip()]
for i in range(neighbours):
    n = i if i < entries else 0x800000 + i
    mac = bytes((0x00, 0x1B, 0x21, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF))
    index = "1.%d.%d.%d.%d" % (10, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF)
    records.append("1.3.6.1.2.1.4.22.1.2.%s|4x|%s" % (index, mac.hex()))
    records.append("1.3.6.1.2.1.4.22.1.4.%s|2|3" % index)
records.sort(key=lambda r: [int(a) for a in r.split("|")[0].split(".")])
open(path, "w").write("\n".join(records) + "\n")
PY
"$agent" --port 0 --data "$work/fdb.snmprec" --port-file "$work/port" >/dev/null 2>&1 &
agent_pid=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "fake agent did not start" >&2; exit 1; }
host="127.0.0.1:$(cat "$work/port")"
echo "$host mardex 2c arp" >"$work/hosts"

: >"$work/plain"; : >"$work/arp"
for _ in $(seq "$reps"); do
  "$measure" -o /dev/null "$fdb" walk -c mardex --rate 0 --format csv --quiet -o "$work/plain.csv" "$host" >>"$work/plain"
  "$measure" -o /dev/null "$fdb" walk --rate 0 --format csv --quiet -o "$work/arp.csv" --hosts-file "$work/hosts" >>"$work/arp"
done
rows=$(($(wc -l <"$work/arp.csv") - 1))
[ "$rows" -eq "$entries" ] || { echo "walk --arp wrote $rows rows, $entries expected" >&2; exit 1; }
joined=$(grep -c ',10\.' "$work/arp.csv" || true)
[ "$joined" -eq "$entries" ] || { echo "walk --arp joined $joined rows, $entries expected" >&2; exit 1; }
plain_cpu=$(cut -d' ' -f2 "$work/plain" | median)
arp_cpu=$(cut -d' ' -f2 "$work/arp" | median)
# In process the run is short: many repetitions steady the median.
"$build/bench/fdb_arp_join" "$entries" "$neighbours" 31 >"$work/join"
rows_ms=$(awk '$1 == "rows_cpu_ms" { print $2 }' "$work/join")
join_ms=$(awk '$1 == "join_rows_cpu_ms" { print $2 }' "$work/join")
added=$(awk -v a="$join_ms" -v b="$rows_ms" 'BEGIN { printf "%.2f\n", a - b }')
echo "arp walk 20000 entries cpu: $plain_cpu ms"
echo "arp walk 20000 entries + 50000 neighbours (arp line) cpu: $arp_cpu ms"
echo "arp join 20000 rows x 50000 neighbours added cpu: $added ms"
echo "arp join added cpu ratio: $(ratio "$added" "$plain_cpu")"

# find --from against diff on the same two files.
"$build/bench/fdb_query_diff" data 1000000 csv "$work/old.csv"
"$build/bench/fdb_query_diff" data 1000000 csv "$work/new.csv" --changed
: >"$work/from"; : >"$work/diff"
for _ in $(seq "$reps"); do
  "$measure" -o /dev/null "$fdb" find 00:10:2b:00:00:08,10.0.0.0/8 --from "$work/old.csv" "$work/new.csv" \
    --format csv -o "$work/from.csv" >>"$work/from" 2>/dev/null || true
  "$measure" -o /dev/null "$fdb" diff "$work/old.csv" "$work/new.csv" --format csv -o "$work/diff.csv" \
    >>"$work/diff" 2>/dev/null || true
done
found=$(($(wc -l <"$work/from.csv") - 1))
[ "$found" -gt 0 ] || { echo "find --from found no row" >&2; exit 1; }
from_wall=$(cut -d' ' -f1 "$work/from" | median)
from_rss=$(cut -d' ' -f3 "$work/from" | median)
diff_rss=$(cut -d' ' -f3 "$work/diff" | median)
echo "find --from 1000000+1000000 csv rows wall: $from_wall ms"
echo "find --from 1000000+1000000 csv rows peak memory: $from_rss KiB"
echo "diff 1000000+1000000 csv rows peak memory: $diff_rss KiB"
echo "find --from peak memory ratio to diff: $(ratio "$from_rss" "$diff_rss")"
