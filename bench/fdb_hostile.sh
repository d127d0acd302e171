#!/usr/bin/env bash
# zanrip-fdb against two hostile agents, run by scripts/bench; both made by
# our fake agent at run time, on loopback:
# - the VLAN agent: 1,000 Q-BRIDGE entries on fdbId 1, which dot1qVlanFdbId
#   names by every VLAN id from 1 to 1,000,000; read with --rate 0
#   --max-repetitions 1000, it must end complete (exit 0), in at most 1.5
#   times what snmpbulkwalk -Cr1000 takes to read that agent's
#   dot1qVlanFdbId column;
# - the names agent: an ifName column without end, 30,000-byte names; read
#   with --rate 0 --max-repetitions 2, it must end too-many-entries (exit 2)
#   within a minute.
# Both must leave a valid CSV (a header, one line per entry) and stay under
# 400 MB of peak memory. Prints "name: value unit" lines (medians of REPS
# runs; wall and peak memory from the kernel's accounting of the child);
# fails when a bound is not met.
#
#   bench/fdb_hostile.sh BUILD_DIR [REPS] [FDB_BINARY]
# FDB_BINARY (default: BUILD_DIR's zanrip-fdb) lets the same runs measure
# another build; then only the figures are printed, under a memory limit
# of 4 GB and a time limit of 120 s, and no bound is checked.
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
reps=${2:-5}
fdb=${3:-$build/src/fdb/zanrip-fdb}
check=$([ $# -ge 3 ] && echo no || echo yes)
agent="$build/tools/fakeagent/zanrip-fakeagent"
measure="$build/bench/measure"
work=$(mktemp -d)
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ]; then kill "$agent_pid" 2>/dev/null || true; wait "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "fdb hostile: $*" >&2; exit 1; }

start_agent() {
  rm -f "$work/port"
  "$agent" --port 0 --port-file "$work/port" "$@" >/dev/null &
  agent_pid=$!
  for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.05; done
  [ -s "$work/port" ] || fail "fake agent did not start"
  port=$(cat "$work/port")
}
stop_agent() {
  kill "$agent_pid" 2>/dev/null || true
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=""
}

# One walk: "wall_ms cpu_ms maxrss_kb exit" on stdout; the CSV in $work/out.csv,
# the summary line in $work/err.
walk() {
  # Not exec'ed under the limits: bash then reports a child killed by a
  # signal as 128 + the signal, where measure would say only 1.
  local script='ulimit -v 4194304; timeout 120 "$0" "$@"; exit $?'
  [ "$check" = yes ] && script='exec "$0" "$@"'
  local figures code=0
  figures=$("$measure" -o /dev/null bash -c "$script" "$fdb" walk -c mardex --rate 0 \
    --format csv -o "$work/out.csv" "$@" "127.0.0.1:$port" 2>"$work/err") || code=$?
  # measure exits with the child's code.
  echo "$figures $code"
}

# A valid CSV of the walk: the header, and as many lines as entries summed.
csv_rows() {
  [ -f "$work/out.csv" ] || { echo -1; return; }
  head -1 "$work/out.csv" | grep -q '^switch,vlan,mac,' || { echo -1; return; }
  echo $(($(wc -l <"$work/out.csv") - 1))
}

run() {  # NAME WANT_EXIT WANT_ROWS WALK_ARGS...
  local name=$1 want_exit=$2 want_rows=$3
  shift 3
  : >"$work/walls"; : >"$work/rss"
  for _ in $(seq "$reps"); do
    rm -f "$work/out.csv"
    read -r wall _ rss code < <(walk "$@")
    echo "$wall" >>"$work/walls"
    echo "$rss" >>"$work/rss"
    local rows
    rows=$(csv_rows)
    if [ "$check" = yes ]; then
      [ "$code" -eq "$want_exit" ] || fail "$name: exit $code, $want_exit expected: $(cat "$work/err")"
      [ "$rows" -eq "$want_rows" ] || fail "$name: $rows CSV rows, $want_rows expected"
    else
      last_code=$code
      last_rows=$rows
    fi
  done
  wall_ms=$(median <"$work/walls")
  rss_mb=$(median <"$work/rss" | awk '{ printf "%.1f", $1 / 1024 }')
  printf 'fdb hostile %s wall: %s ms\nfdb hostile %s peak memory: %s MB\n' "$name" "$wall_ms" "$name" "$rss_mb"
  if [ "$check" = no ]; then
    printf 'fdb hostile %s exit: %s\nfdb hostile %s CSV rows: %s\n' "$name" "$last_code" "$name" "$last_rows"
    sed 's/^/fdb hostile '"$name"' summary: /' "$work/err" | grep -v '^fdb hostile '"$name"' summary: *$' | tail -1
  fi
  awk -v m="$rss_mb" 'BEGIN { exit !(m < 400) }' || [ "$check" = no ] || fail "$name: $rss_mb MB of peak memory"
}

# The VLAN agent.
start_agent --vlan-flood 1000
run vlans 0 1000 --max-repetitions 1000
ours_ms=$wall_ms
if [ "$check" = yes ]; then
  grep 'complete' "$work/err" | grep -q '995906 skipped' || fail "vlans: $(cat "$work/err")"
  : >"$work/theirs"
  for _ in $(seq "$reps"); do
    "$measure" -o "$work/bulk.out" snmpbulkwalk -v2c -c mardex -Cr1000 -On "127.0.0.1:$port" \
      1.3.6.1.2.1.17.7.1.4.2.1.3 | awk '{ print $1 }' >>"$work/theirs"
  done
  lines=$(grep -c '^\.1\.3\.6\.1\.2\.1\.17\.7\.1\.4\.2\.1\.3\.' "$work/bulk.out" || true)
  [ "$lines" -eq 1000000 ] || fail "snmpbulkwalk read $lines VLANs, 1000000 expected"
  theirs_ms=$(median <"$work/theirs")
  ratio=$(awk -v a="$ours_ms" -v b="$theirs_ms" 'BEGIN { printf "%.3f", a / b }')
  printf 'fdb hostile vlans snmpbulkwalk -Cr1000 wall: %s ms\nfdb hostile vlans ratio: %s\n' "$theirs_ms" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || fail "vlans: $ratio times snmpbulkwalk's time"
fi
stop_agent

# The names agent.
start_agent --endless-names 30000
run names 2 0 --max-repetitions 2
if [ "$check" = yes ]; then
  grep -q 'too-many-entries (more than 64 MiB of table text)' "$work/err" || fail "names: $(cat "$work/err")"
  awk -v w="$wall_ms" 'BEGIN { exit !(w <= 60000) }' || fail "names: $wall_ms ms"
fi
stop_agent
