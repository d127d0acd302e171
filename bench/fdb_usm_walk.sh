#!/usr/bin/env bash
# zanrip-fdb over SNMPv3, run by scripts/bench, against net-snmp's snmpd
# (pass_persist serving a synthetic BRIDGE-MIB table of 10,000 entries, with
# tests/support/snmprec_pass.py): the CPU (user + system) of an authPriv
# SHA-256/AES walk against the same walk with 2c, and against snmpbulkwalk
# -v3 with the same user walking the same subtrees (one process per subtree,
# keys given localised with -3k/-3K so that none stretches its passphrase
# more than we do once); medians of REPS runs. Then the password-to-key
# runs of a walk of 60 switches (snmpd on 60 loopback addresses, a third of
# them from the options and a third from each of two profiles).
#
#   bench/fdb_usm_walk.sh BUILD_DIR ROOT [REPS]
set -euo pipefail
. "$(dirname "$0")/figures.sh"

build=$1
root=$2
reps=${3:-5}
entries=10000
fdb="$build/src/fdb/zanrip-fdb"
measure="$build/bench/measure"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_snmpd NAME SNMPREC AGENT-ADDRESSES: snmpd serving SNMPREC with the
# bench's user, until the script ends.
start_snmpd() {
  mkdir -p "$work/$1/persist"
  cat >"$work/$1/snmpd.conf" <<EOF
agentAddress $3
engineID zanripbench
rocommunity public 127.0.0.0/8
pass_persist .1.3.6.1.2.1 /usr/bin/python3 $root/tests/support/snmprec_pass.py $2
createUser bench SHA-256 authpass123 AES privpass123
rouser bench priv
EOF
  /usr/sbin/snmpd -C -c "$work/$1/snmpd.conf" "--persistentDir=$work/$1/persist" -f -Lf "$work/$1/snmpd.log" \
    -I usmConf,vacm_conf,pass_persist &
  pids+=($!)
}
wait_for() {
  for _ in $(seq 100); do
    "$fdb" walk -c public --quiet --timeout 300 "$1" -o /dev/null 2>/dev/null && return 0
    sleep 0.1
  done
  echo "snmpd at $1 did not answer" >&2
  exit 1
}

python3 "$root/tools/make_fdb_snmprec.py" synthetic "$entries" "$work/fdb.snmprec"
port=$(free_port)
start_snmpd big "$work/fdb.snmprec" "udp:127.0.0.1:$port"
host=127.0.0.1:$port
wait_for "$host"

export ZANRIP_AUTH_PASSPHRASE=authpass123 ZANRIP_PRIV_PASSPHRASE=privpass123
v3="walk -v 3 -u bench -a SHA-256 -x AES --rate 0 --quiet --format csv"
v2c="walk -c public --rate 0 --quiet --format csv"
# The keys localised to engine 80001f8804 "zanripbench" (RFC 3414 A.2 with
# SHA-256), for snmpbulkwalk's -3k/-3K.
read -r authkey privkey < <(python3 - <<'PY'
import hashlib
engine = bytes.fromhex("80001f8804") + b"zanripbench"
def localized(passphrase):
    data = (passphrase * (1048576 // len(passphrase) + 1))[:1048576]
    ku = hashlib.sha256(data).digest()
    return hashlib.sha256(ku + engine + ku).hexdigest()
print(localized(b"authpass123"), localized(b"privpass123")[:32])
PY
)
subtrees="1.3.6.1.2.1.17.1.4.1.2 1.3.6.1.2.1.31.1.1.1.1 1.3.6.1.2.1.2.2.1.2 1.3.6.1.2.1.17.7.1.4.2.1.3
  1.3.6.1.2.1.17.7.1.2.2.1.2 1.3.6.1.2.1.17.7.1.2.2.1.3 1.3.6.1.2.1.17.4.3.1.2 1.3.6.1.2.1.17.4.3.1.3"
: >"$work/v3"; : >"$work/v2c"; : >"$work/netsnmp"
for _ in $(seq "$reps"); do
  # shellcheck disable=SC2086
  "$measure" -o "$work/v3.csv" "$fdb" $v3 "$host" >>"$work/v3"
  # shellcheck disable=SC2086
  "$measure" -o "$work/v2c.csv" "$fdb" $v2c "$host" >>"$work/v2c"
  total=0
  : >"$work/netsnmp.out"
  for oid in $subtrees; do
    cost=$("$measure" -o "$work/one.out" snmpbulkwalk -v3 -l authPriv -u bench -a SHA-256 -3k "$authkey" -x AES \
      -3K "$privkey" -Cr25 -On "$host" "$oid")
    cat "$work/one.out" >>"$work/netsnmp.out"
    total=$(awk -v a="$total" -v b="$(cut -d' ' -f2 <<<"$cost")" 'BEGIN { print a + b }')
  done
  echo "0 $total 0" >>"$work/netsnmp"
done
cmp -s "$work/v3.csv" "$work/v2c.csv" || { echo "the v3 walk's rows differ from the v2c walk's" >&2; exit 1; }
rows=$(($(wc -l <"$work/v3.csv") - 1))
[ "$rows" -eq "$entries" ] || { echo "the v3 walk read $rows entries, $entries expected" >&2; exit 1; }
values=$(grep '^\.1\.3\.6\.1\.2\.1\.17\.4\.3\.1\.[23]\.' "$work/netsnmp.out" | grep -vc 'No more variables' || true)
[ "$values" -eq $((2 * entries)) ] || { echo "snmpbulkwalk read $values values, $((2 * entries)) expected" >&2; exit 1; }
ours=$(cut -d' ' -f2 "$work/v3" | median)
plain=$(cut -d' ' -f2 "$work/v2c" | median)
theirs=$(cut -d' ' -f2 "$work/netsnmp" | median)
echo "usm walk $entries entries authPriv SHA-256/AES cpu: $ours ms"
echo "usm walk $entries entries 2c cpu: $plain ms"
echo "usm walk $entries entries snmpbulkwalk -v3 cpu: $theirs ms"
echo "usm walk cpu per entry authPriv: $(per_entry "$ours" "$entries") us"
echo "usm walk cpu per entry 2c: $(per_entry "$plain" "$entries") us"
echo "usm walk cpu per entry snmpbulkwalk -v3: $(per_entry "$theirs" "$entries") us"
echo "usm walk authPriv to 2c ratio: $(ratio "$ours" "$plain")"
echo "usm walk authPriv to snmpbulkwalk -v3 ratio: $(ratio "$ours" "$theirs")"

# Many switches: one snmpd of a 6-entry table on 60 loopback addresses.
python3 "$root/tools/make_fdb_snmprec.py" synthetic 6 "$work/small.snmprec"
small=$(free_port)
addresses="udp:127.0.1.1:$small"
hosts="127.0.1.1:$small"
for i in $(seq 2 60); do addresses="$addresses,udp:127.0.1.$i:$small"; hosts="$hosts 127.0.1.$i:$small"; done
start_snmpd small "$work/small.snmprec" "$addresses"
wait_for "127.0.1.1:$small"
# shellcheck disable=SC2086
"$build/bench/fdb_usm_keys_run" bench SHA-256 AES $hosts
