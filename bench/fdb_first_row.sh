#!/usr/bin/env bash
# zanrip-fdb walk | head, run by scripts/bench: 10 switches of 1,000
# Q-BRIDGE entries (fake agents on loopback), the fourth of them silent (a
# community it does not answer: it times out after two attempts of 2 s),
# default options, CSV to a pipe whose reader takes the header and one row
# and closes. Prints the time to that first row and until the pipeline ends,
# medians of REPS runs; with a second zanrip-fdb (say the main branch's
# build) the same for it, as "before".
#
#   bench/fdb_first_row.sh BUILD_DIR [REPS [OTHER_ZANRIP_FDB]]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
reps=${2:-5}
other=${3:-}
fdb="$build/src/fdb/zanrip-fdb"
agent="$build/tools/fakeagent/zanrip-fakeagent"
switches=10
silent=4
work=$(mktemp -d)
. "$(dirname "$0")/fake_agents.sh"
trap fake_agents_cleanup EXIT

now_ms() { date +%s%3N; }

fake_agents_start "$switches" 1000 "$work/agents"
awk -v silent="$silent" '{ print $1, (NR == silent ? "other" : "public") }' "$work/agents" >"$work/hosts"

# One run: "first-row-ms end-ms" after the start. Ours skips the neighbour
# tables: roles wait for every switch, and this measures the streaming.
run() {
  local start first end
  start=$(now_ms)
  # Its exit code is not the figure: an older build ends with 1 on the broken pipe.
  first=$( ("$@" --quiet --format csv --hosts-file "$work/hosts" 2>/dev/null || true) | { head -2 >/dev/null; now_ms; })
  end=$(now_ms)
  echo "$((first - start)) $((end - start))"
}

measure() {
  local name=$1 exe=$2
  : >"$work/runs"
  shift 2
  for _ in $(seq "$reps"); do run "$exe" walk "$@" >>"$work/runs"; done
  echo "fdb walk | head, $switches switches, one silent: first row $name: $(cut -d' ' -f1 "$work/runs" | median) ms"
  echo "fdb walk | head, $switches switches, one silent: end $name: $(cut -d' ' -f2 "$work/runs" | median) ms"
}

measure ours "$fdb" --no-neighbours
[ -n "$other" ] && measure before "$other"
exit 0
