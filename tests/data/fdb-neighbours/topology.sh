# The neighbour test's network, run as the first process of private PID,
# mount and network namespaces (so every process it starts ends with it, and
# its namespace and link names are seen by nobody else):
#
#   h1 -a1 [sw1] a2- printer-9 (station only)    sw1..sw3 are walked, sw4 not;
#          [sw1] a3- ap-3 (bridge, wlan)         lldpd with tx-interval 1 in
#   [sw1] a4,a5 = b4,b5 [sw2]  (Po1 / Po2)       every switch, printer and ap;
#   [sw2] b6 - c6 [sw3];  [sw2] x2 - x3 [sw3]    x2-x3 carries no LLDP;
#   h2 -b7 [sw2];  h3 -c8 [sw3];  [sw3] c9 - d9 [sw4] d10 - h4
#
# snmpd (master agentx, its own socket) in sw1..sw3 on 10.99.N.2, reached
# over mN - m0; its forwarding table and aggregates from WORK/swN.snmprec.tmpl,
# whose @NAME@ become the ifIndexes of the interfaces once they exist. Then
# zanrip-fdb (EXE) walk, find (QUERIES) and neighbours, into WORK/out.
# Exit 77 (and the reason on standard error) when this machine cannot run it.
set -u
W=$WORK
skip() { echo "$*" >&2; exit 77; }
fail() { echo "$*" >&2; exit 1; }
mount --make-rprivate / 2>/dev/null || skip "no private mount namespace"
mkdir -p /run/netns 2>/dev/null && mount -t tmpfs tmpfs /run/netns || skip "cannot mount a private /run/netns"
ip link set lo up || skip "cannot set up loopback"
for n in sw1 sw2 sw3 sw4 printer ap h1 h2 h3 h4; do
  ip netns add $n || skip "cannot add network namespace $n"
  ip -n $n link set lo up
done
link() {
  ip link add "$2" netns "$1" type veth peer "$4" netns "$3" || skip "no veth pairs"
  ip -n "$1" link set "$2" up && ip -n "$3" link set "$4" up
}
link sw1 a1 h1 e0; link sw1 a2 printer e0; link sw1 a3 ap e0; link sw1 a4 sw2 b4; link sw1 a5 sw2 b5
link sw2 b6 sw3 c6; link sw2 b7 h2 e0; link sw2 x2 sw3 x3; link sw3 c8 h3 e0; link sw3 c9 sw4 d9
link sw4 d10 h4 e0
ip -n sw1 link add Po1 type bridge || skip "no bridge interfaces"
ip -n sw2 link add Po2 type bridge
for i in 1 2 3; do
  ip link add m$i type veth peer m0 netns sw$i
  ip addr add 10.99.$i.1/24 dev m$i && ip link set m$i up
  ip -n sw$i addr add 10.99.$i.2/24 dev m0 && ip -n sw$i link set m0 up
done

for i in 1 2 3; do
  ip -n sw$i -o link show | while read -r index name rest; do
    name=${name%:}
    echo "s/@${name%@*}@/${index%:}/g"
  done >"$W/sw$i.sed"
  sed -f "$W/sw$i.sed" "$W/sw$i.snmprec.tmpl" >"$W/sw$i.snmprec"
  mkdir -p "$W/persist$i"
  cat >"$W/sw$i.snmpd.conf" <<CONF
rocommunity public
dontLogTCPWrappersConnects yes
master agentx
agentXSocket $W/sw$i.agentx
agentXPerms 777 777
pass_persist .1.3.6.1.2.1.17 /usr/bin/python3 $DATA/../../support/snmprec_pass.py $W/sw$i.snmprec .1.3.6.1.2.1.17
pass_persist .1.2.840.10006.300.43 /usr/bin/python3 $DATA/../../support/snmprec_pass.py $W/sw$i.snmprec .1.2.840.10006.300.43
CONF
  SNMP_PERSISTENT_DIR=$W/persist$i ip netns exec sw$i snmpd -f -Lf "$W/sw$i.snmpd.log" -C -c "$W/sw$i.snmpd.conf" \
    -p "$W/sw$i.snmpd.pid" udp:10.99.$i.2:161 &
done
for i in 1 2 3; do
  tries=0
  until [ -S "$W/sw$i.agentx" ]; do
    tries=$((tries + 1)); [ $tries -gt 100 ] && fail "sw$i: snmpd did not start: $(cat "$W/sw$i.snmpd.log")"
    sleep 0.1
  done
done

# namespace, interfaces, host name, capabilities (empty: what the kernel says, station only)
lldp() {
  {
    echo "configure lldp tx-interval 1"
    # A neighbour lives tx-interval times tx-hold: ten seconds, so that a
    # busy machine's late frame does not drop it in the middle of the walk.
    echo "configure lldp tx-hold 10"
    echo "configure system hostname $3"
    [ -n "$4" ] && echo "configure system capabilities enabled $4"
  } >"$W/$1.lldp.conf"
  agentx=
  [ -S "$W/$1.agentx" ] && agentx="-x -X $W/$1.agentx"
  # shellcheck disable=SC2086
  ip netns exec "$1" lldpd -d $agentx -u "$W/$1.ctl" -I "$2" -O "$W/$1.lldp.conf" >"$W/$1.lldpd.log" 2>&1 &
}
lldp sw1 'a*' sw1 bridge
lldp sw2 'b*' sw2 bridge,router
lldp sw3 'c*' sw3 bridge
lldp sw4 'd*' sw4 bridge
lldp printer 'e*' printer-9 ''
lldp ap 'e*' ap-3 bridge,wlan

# Until each walked switch's agent lists all its neighbours.
for want in "1 4" "2 3" "3 2"; do
  set -- $want
  tries=0
  until [ "$(snmpwalk -v2c -c public -r 0 -t 1 -Oqn 10.99.$1.2 1.0.8802.1.1.2.1.4.1.1.9 2>/dev/null | grep -c '^\.1')" -ge "$2" ]; do
    tries=$((tries + 1))
    # lldpd drops to its own user, which a user namespace of one user lacks.
    grep -qs 'CRIT/privsep' "$W"/*.lldpd.log &&
      skip "lldpd cannot drop its privileges in a user namespace: needs root"
    [ $tries -gt 300 ] && fail "sw$1: fewer than $2 LLDP neighbours in 30 s: $(cat "$W/sw$1.lldpd.log" "$W/sw$1.snmpd.log")"
    sleep 0.1
  done
done

mkdir -p "$W/out"
printf '10.99.1.2\n10.99.2.2\n10.99.3.2\n' >"$W/hosts"
common="--hosts-file $W/hosts -c public --format csv --rate 0 --timeout 2000 --quiet --oui $W"
# shellcheck disable=SC2086
"$EXE" walk $common -o "$W/out/walk.csv" 2>"$W/out/walk.err"; echo $? >"$W/out/walk.rc"
# shellcheck disable=SC2086
"$EXE" find "$QUERIES" $common -o "$W/out/find.csv" 2>"$W/out/find.err"; echo $? >"$W/out/find.rc"
# shellcheck disable=SC2086
"$EXE" neighbours $common -o "$W/out/neighbours.csv" 2>"$W/out/neighbours.err"; echo $? >"$W/out/neighbours.rc"
exit 0
