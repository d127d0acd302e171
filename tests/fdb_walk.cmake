# Test binaries of this area: one zanrip_test line each.
zanrip_test(snmp_v2c_test SOURCES unit/snmp_v2c_test.cpp LIBS zanrip_snmp)
zanrip_test(fdb_walk_agent_test SOURCES integration/fdb_walk_agent_test.cpp LABELS fdb)
