# The bench scripts' fake agents, sourced (not run): fake_agents_start
# starts COUNT of our fake agents, each serving ENTRIES Q-BRIDGE entries to
# the community public on a port the kernel picks, waits until every one has
# said its port, and writes their HOST:PORT to FILE, one a line, in the order
# started. With "spread" each agent listens on a loopback address of its own
# (127.0.y.z, 250 to a y), else all on 127.0.0.1. They run at nice 10, and
# on the cores $fake_agent_cpus (a taskset list) when it is set, so that the
# machine gives the client measured beside them what it asks for first.
# fake_agents_stop ends them; fake_agents_cleanup also removes $work (the
# script's exit trap). Needs $agent (the fake agent's path) and $work (a
# folder of the script's own).
#
#   fake_agents_start COUNT ENTRIES FILE [spread]
fake_agent_pids=()

fake_agent_address() { echo "127.0.$(($1 / 250 + 1)).$(($1 % 250 + 1))"; }

fake_agents_start() {
  local count=$1 entries=$2 file=$3 spread=${4:-} i g groups prefix=(nice -n 10)
  # They stand for switches elsewhere on the network: they yield to the
  # client under test, and keep off its cores where it is given some.
  [ -n "${fake_agent_cpus:-}" ] && prefix+=(taskset -c "$fake_agent_cpus")
  # A process serves up to 125 agents, each on a thread of its own: a
  # thousand processes would cost the machine more to wake than the client
  # under test spends.
  groups=$(((count + 124) / 125))
  for g in $(seq 0 $((groups - 1))); do
    : >"$work/agent-addresses.$g"
    for i in $(seq $((g * 125)) $((g * 125 + 124))); do
      [ "$i" -lt "$count" ] || break
      if [ "$spread" = spread ]; then fake_agent_address "$i"; else echo 127.0.0.1; fi >>"$work/agent-addresses.$g"
    done
    "${prefix[@]}" "$agent" --addresses "$work/agent-addresses.$g" --port-file "$work/agent-ports.$g" --qbridge "$entries" \
      --community public >/dev/null 2>&1 &
    fake_agent_pids+=($!)
  done
  : >"$file"
  for g in $(seq 0 $((groups - 1))); do
    for _ in $(seq 400); do [ -s "$work/agent-ports.$g" ] && break; sleep 0.05; done
    [ -s "$work/agent-ports.$g" ] || { echo "fake agents $g did not start" >&2; return 1; }
    cat "$work/agent-ports.$g" >>"$file"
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
