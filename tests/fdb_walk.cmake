# Test binaries of this area: one zanrip_test line each.
zanrip_test(snmp_v2c_test SOURCES unit/snmp_v2c_test.cpp LIBS zanrip_snmp)
zanrip_test(fdb_walk_agent_test SOURCES integration/fdb_walk_agent_test.cpp LABELS fdb)
zanrip_test(fdb_walk_test SOURCES integration/fdb_walk_test.cpp LIBS zanrip_fdb_walk LABELS fdb TIMEOUT 300)
zanrip_test(fdb_walk_reply_test SOURCES unit/fdb_walk_reply_test.cpp LIBS zanrip_fdb_walk LABELS fdb)
zanrip_test(fdb_walk_snmpsim_test SOURCES integration/fdb_walk_snmpsim_test.cpp LIBS zanrip_fdb_walk LABELS fdb snmpsim TIMEOUT 180)
