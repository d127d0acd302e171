# Test binaries of this area: one zanrip_test line each.
zanrip_test(fdb_query_parse_test SOURCES unit/fdb_query_parse_test.cpp LIBS zanrip_fdb_query)
zanrip_test(fdb_query_find_test SOURCES unit/fdb_query_find_test.cpp LIBS zanrip_fdb_query)
zanrip_test(fdb_diff_read_test SOURCES unit/fdb_diff_read_test.cpp LIBS zanrip_fdb_query)
zanrip_test(fdb_diff_compare_test SOURCES unit/fdb_diff_compare_test.cpp LIBS zanrip_fdb_query)
zanrip_test(fdb_diff_command_test SOURCES unit/fdb_diff_command_test.cpp LIBS zanrip_fdb_query)
