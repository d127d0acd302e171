# The bench scripts' fake agents, sourced (not run): fake_agents_start
# starts COUNT of our fake agents, each serving ENTRIES Q-BRIDGE entries to
# the community public on a port the kernel picks, waits until every one has
# said its port, and writes their HOST:PORT to FILE, one a line, in the order
# started. With "spread" each agent listens on a loopback address of its own
# (127.0.y.z, 250 to a y), else all on 127.0.0.1. fake_agents_stop ends them;
# fake_agents_cleanup also removes $work (the script's exit trap). Needs
# $agent (the fake agent's path) and $work (a folder of the script's own).
#
#   fake_agents_start COUNT ENTRIES FILE [spread]
fake_agent_pids=()

fake_agent_address() { echo "127.0.$(($1 / 250 + 1)).$(($1 % 250 + 1))"; }

fake_agents_start() {
  local count=$1 entries=$2 file=$3 spread=${4:-} i address
  for i in $(seq 0 $((count - 1))); do
    address=127.0.0.1
    [ "$spread" = spread ] && address=$(fake_agent_address "$i")
    "$agent" --address "$address" --port 0 --port-file "$work/agent-port.$i" --qbridge "$entries" \
      --community public >/dev/null 2>&1 &
    fake_agent_pids+=($!)
  done
  : >"$file"
  for i in $(seq 0 $((count - 1))); do
    address=127.0.0.1
    [ "$spread" = spread ] && address=$(fake_agent_address "$i")
    for _ in $(seq 400); do [ -s "$work/agent-port.$i" ] && break; sleep 0.05; done
    [ -s "$work/agent-port.$i" ] || { echo "fake agent $i did not start" >&2; return 1; }
    echo "$address:$(cat "$work/agent-port.$i")" >>"$file"
  done
}

fake_agents_stop() {
  local pid
  for pid in "${fake_agent_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${fake_agent_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  fake_agent_pids=()
}

fake_agents_cleanup() {
  fake_agents_stop
  rm -rf "$work"
}
