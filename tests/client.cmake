# Test binaries of this area: one zanrip_test line each.
zanrip_test(table_client_pacing_test SOURCES unit/table_client_pacing_test.cpp LIBS zanrip_client LABELS client)
zanrip_test(row_fields_test SOURCES unit/row_fields_test.cpp LIBS zanrip_client LABELS client)
zanrip_test(table_walk_test SOURCES integration/table_walk_test.cpp LIBS zanrip_client LABELS client TIMEOUT 120)
zanrip_test(table_walk_snmpsim_test SOURCES integration/table_walk_snmpsim_test.cpp LIBS zanrip_client LABELS client snmpsim TIMEOUT 120)
