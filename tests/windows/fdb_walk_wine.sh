#!/bin/sh
# zanrip-fdb.exe walk under Wine against agents on loopback, compared byte
# for byte with the Linux build's zanrip-fdb walking the same agent:
# snmpsimd serving the companion's test switches (both SNMP versions, CSV
# and JSON, to a file and to standard output), and the Linux fake agent
# serving a large synthetic Q-BRIDGE switch. The .exe finds the registries
# in ieee-data beside itself (its default there) where the Linux run is
# given --oui. Then SNMPv3 against snmpd. Last, Ctrl-C in the middle of a
# walk.
#
#   fdb_walk_wine.sh WINDOWS_FDB_EXE LINUX_BUILD_DIR TEST_DATA_DIR
# Exit 77 (skipped) without the Linux build or snmpsimd.
set -eu
exe=$1
linux=$2/src/fdb/zanrip-fdb
fakeagent=$2/tools/fakeagent/zanrip-fakeagent
data=$3/fdb-report
[ -x "$linux" ] || { echo "no Linux build of zanrip-fdb at $linux (scripts/build)"; exit 77; }
[ -x "$fakeagent" ] || { echo "no Linux build of zanrip-fakeagent at $fakeagent"; exit 77; }
[ -x /usr/bin/snmpsimd ] || { echo "snmpsimd is not installed (Debian package snmpsim)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zanrip-wine-XXXXXX")
agents=""
cleanup() {
  for pid in $agents; do kill "$pid" 2>/dev/null || :; done
  # snmpd writes its persistent file as it stops: wait before removing.
  for pid in $agents; do wait "$pid" 2>/dev/null || :; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The .exe beside its registries, as an installed copy would be.
mkdir -p "$work/bin"
cp "$exe" "$work/bin/zanrip-fdb.exe"
cp -r "$data/registry" "$work/bin/ieee-data"
# A run that hangs fails the test in time, naming the run.
win() { timeout 120 wine "$work/bin/zanrip-fdb.exe" "$@" || { rc=$?; [ $rc -ne 124 ] || echo "zanrip-fdb.exe hung: $*"; return $rc; }; }
failures=0
same() {  # same LABEL FILE1 FILE2
  if cmp -s "$2" "$3"; then echo "same: $1"; else echo "DIFFERENT: $1"; diff "$2" "$3" | head -20; failures=$((failures + 1)); fi
}

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# snmpsimd drops to nobody when run as root: its folders must be open to it.
cp -r "$data/agents" "$work/agents"
mkdir -p "$work/cache"
chmod -R a+rwX "$work"
port=$(free_port)
set -- --v3-engine-id=auto "--data-dir=$work/agents" "--cache-dir=$work/cache" "--agent-udpv4-endpoint=127.0.0.1:$port"
[ "$(id -u)" -eq 0 ] && set -- "$@" --process-user=nobody --process-group=nogroup
/usr/bin/snmpsimd "$@" >"$work/snmpsimd.log" 2>&1 &
agents="$agents $!"
host=127.0.0.1:$port
common="--timeout 1500 --retries 1 --quiet"
ready=0
for _ in $(seq 1 60); do
  if "$linux" walk -c bswitch $common --oui "$data/registry" "$host" >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.25
done
[ $ready -eq 1 ] || { echo "snmpsimd did not answer:"; cat "$work/snmpsimd.log"; exit 1; }

for version in 1 2c; do
  for sw in qswitch bswitch vswitch; do
    extra=""
    [ $sw = vswitch ] && extra=--vlan-communities
    for format in csv json; do
      args="walk -v $version -c $sw $common $extra --format $format"
      # shellcheck disable=SC2086
      "$linux" $args --oui "$data/registry" -o "$work/linux.out" "$host"
      # shellcheck disable=SC2086
      win $args -o "Z:$work/win.out" "$host"
      # shellcheck disable=SC2086
      win $args "$host" >"$work/win-stdout.out"
      if [ $format = json ]; then
        # The run's own figures (time taken, requests) differ between runs.
        for f in linux win win-stdout; do
          python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
def strip(o):
    if isinstance(o, dict): return {k: strip(v) for k, v in o.items() if k not in ("seconds", "requests")}
    if isinstance(o, list): return [strip(v) for v in o]
    return o
print(json.dumps(strip(d), indent=1))' "$work/$f.out" >"$work/$f.cmp"
        done
        same "$sw -v $version $format (-o)" "$work/linux.cmp" "$work/win.cmp"
        same "$sw -v $version $format (stdout)" "$work/linux.cmp" "$work/win-stdout.cmp"
      else
        same "$sw -v $version $format (-o)" "$work/linux.out" "$work/win.out"
        same "$sw -v $version $format (stdout)" "$work/linux.out" "$work/win-stdout.out"
      fi
    done
  done
done

# A name beyond ASCII: the argument reaches the program as UTF-8 and the
# file is opened wide (Wine keeps file names in UTF-8 on disk).
name="$work/w\303\244lk \342\202\254.csv"
name=$(printf "$name")
win walk -c bswitch $common --format csv -o "Z:$name" "$host"
"$linux" walk -c bswitch $common --oui "$data/registry" --format csv -o "$work/linux.out" "$host"
if [ -f "$name" ]; then same "-o with a non-ASCII name" "$work/linux.out" "$name"; else
  echo "no file $name:"; ls "$work"; failures=$((failures + 1)); fi

# Files read under names beyond ASCII: a hosts file, and the two files of a
# diff (the walk above and a walk of another switch), opened wide as well.
hosts="$work/h\303\264sts \342\202\254.txt"
hosts=$(printf "$hosts")
printf '%s bswitch\n' "$host" >"$hosts"
win walk $common --format csv --hosts-file "Z:$hosts" -o "Z:$work/win-hosts.out"
same "--hosts-file with a non-ASCII name" "$work/linux.out" "$work/win-hosts.out"
other="$work/\303\266ther.csv"
other=$(printf "$other")
"$linux" walk -c qswitch $common --oui "$data/registry" --format csv -o "$other" "$host"
"$linux" diff --format csv "$name" "$other" >"$work/linux-diff.out" || :
win diff --format csv "Z:$name" "Z:$other" >"$work/win-diff.out" || :
[ -s "$work/linux-diff.out" ] || { echo "the Linux diff gave nothing"; failures=$((failures + 1)); }
same "diff of files with non-ASCII names" "$work/linux-diff.out" "$work/win-diff.out"

# A device is written in place (no temporary file in the working folder);
# a link is followed (the file it points to is replaced, the link stays).
mkdir -p "$work/cwd"
if (cd "$work/cwd" && win walk -c bswitch $common --format csv -o NUL "$host") && [ -z "$(ls -A "$work/cwd")" ]; then
  echo "same: -o NUL"; else echo "DIFFERENT: -o NUL failed or left:"; ls -A "$work/cwd"; failures=$((failures + 1)); fi
printf old >"$work/real.csv"
ln -s real.csv "$work/link.csv"
win walk -c bswitch $common --format csv -o "Z:$work/link.csv" "$host"
if [ -L "$work/link.csv" ]; then same "-o through a link" "$work/linux.out" "$work/real.csv"; else
  echo "DIFFERENT: -o replaced the link itself"; failures=$((failures + 1)); fi

# The Linux fake agent: a table of many pages, walked by both builds.
"$fakeagent" --qbridge 3000 --address 127.0.0.1 --port 0 --community big --port-file "$work/fake.port" >"$work/fake.log" 2>&1 &
agents="$agents $!"
for _ in $(seq 1 60); do [ -s "$work/fake.port" ] && break; sleep 0.1; done
[ -s "$work/fake.port" ] || { echo "the fake agent did not start:"; cat "$work/fake.log"; exit 1; }
fake=127.0.0.1:$(cat "$work/fake.port")
for version in 1 2c; do
  args="walk -v $version -c big --rate 0 $common --format csv"
  # shellcheck disable=SC2086
  "$linux" $args --oui "$data/registry" -o "$work/linux.out" "$fake"
  # shellcheck disable=SC2086
  win $args -o "Z:$work/win.out" "$fake"
  same "fake agent --qbridge 3000 -v $version csv" "$work/linux.out" "$work/win.out"
done
lines=$(wc -l <"$work/win.out")
[ "$lines" -gt 3000 ] || { echo "the fake agent's walk gave only $lines lines"; failures=$((failures + 1)); }

# SNMPv3 against net-snmp's snmpd (a Linux process beside Wine) serving
# qswitch through pass_persist: authPriv SHA-256/AES from a credentials
# profile and from the environment, MD5/DES from the options.
if [ -x /usr/sbin/snmpd ]; then
  mkdir -p "$work/snmpd/persist"
  v3port=$(free_port)
  cat >"$work/snmpd/snmpd.conf" <<EOF
agentAddress udp:127.0.0.1:$v3port
rocommunity public 127.0.0.1
pass_persist .1.3.6.1.2.1 /usr/bin/python3 $3/../support/snmprec_pass.py $data/agents/qswitch.snmprec
createUser ops SHA-256 authpass123 AES privpass123
rouser ops priv
createUser old MD5 authpass123 DES privpass123
rouser old priv
EOF
  /usr/sbin/snmpd -C -c "$work/snmpd/snmpd.conf" "--persistentDir=$work/snmpd/persist" -f -Lf "$work/snmpd/log" \
    -I usmConf,vacm_conf,pass_persist &
  agents="$agents $!"
  v3host=127.0.0.1:$v3port
  ready=0
  for _ in $(seq 1 60); do
    if "$linux" walk -c public $common --oui "$data/registry" "$v3host" >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.25
  done
  [ $ready -eq 1 ] || { echo "snmpd did not answer:"; tail -20 "$work/snmpd/log"; exit 1; }
  printf '{"profiles": {"ops": {"user": "ops", "auth": "SHA-256", "auth_passphrase": "authpass123", "priv_passphrase": "privpass123"}}}' \
    >"$work/creds.json"
  chmod 600 "$work/creds.json"
  printf '%s ops 3\n' "$v3host" >"$work/v3hosts"
  "$linux" walk -c public $common --oui "$data/registry" --format csv -o "$work/linux-v2c.out" "$v3host"
  win walk $common --format csv --credentials "Z:$work/creds.json" --hosts-file "Z:$work/v3hosts" -o "Z:$work/win-v3.out"
  same "-v 3 authPriv SHA-256/AES from a profile" "$work/linux-v2c.out" "$work/win-v3.out"
  ZANRIP_AUTH_PASSPHRASE=authpass123 ZANRIP_PRIV_PASSPHRASE=privpass123 \
    win walk -v 3 -u ops -a SHA-256 $common --format csv -o "Z:$work/win-v3env.out" "$v3host"
  same "-v 3 authPriv SHA-256/AES from the environment" "$work/linux-v2c.out" "$work/win-v3env.out"
  win walk -v 3 -u old -a MD5 -A authpass123 -x DES -X privpass123 $common --format csv -o "Z:$work/win-v3des.out" "$v3host"
  same "-v 3 authPriv MD5/DES" "$work/linux-v2c.out" "$work/win-v3des.out"
else
  echo "snmpd is not installed (Debian package snmpd): no SNMPv3 walk"
fi

# Ctrl-C in the middle of a walk (Wine hands the process a SIGINT as a
# CTRL_C_EVENT): exit 130, nothing written, no file left behind, to -o and
# to standard output alike. A silent switch keeps the walk waiting.
for target in file stdout; do
  mkdir -p "$work/int-$target"
  if python3 - "$work/bin/zanrip-fdb.exe" "$work/int-$target" "$target" <<'PY'
import os, signal, socket, subprocess, sys
exe, folder, target = sys.argv[1:]
silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
silent.bind(("127.0.0.1", 0))
silent.settimeout(60)
args = ["wine", exe, "walk", "-c", "public", "--timeout", "60000", "--retries", "0", "--format", "json"]
if target == "file":
    args += ["-o", "Z:" + os.path.join(folder, "out.json")]
args.append("127.0.0.1:%d" % silent.getsockname()[1])
run = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
silent.recvfrom(65536)  # the walk has begun
run.send_signal(signal.SIGINT)
out, err = run.communicate(timeout=60)
left = os.listdir(folder)
print("exit %d, stdout %r, stderr %r, left %r" % (run.returncode, out, err, left))
sys.exit(0 if (run.returncode, out, err, left) == (130, b"", b"", []) else 1)
PY
  then echo "same: Ctrl-C, $target"; else echo "DIFFERENT: Ctrl-C, $target"; failures=$((failures + 1)); fi
done

[ $failures -eq 0 ] || { echo "$failures outputs differ"; exit 1; }
