# Test binaries of this area: one zanrip_test line each.
zanrip_test(fdb_report_output_test SOURCES unit/fdb_report_output_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_vendors_test SOURCES unit/fdb_report_vendors_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_hosts_test SOURCES unit/fdb_report_hosts_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_rows_test SOURCES unit/fdb_report_rows_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_command_test SOURCES unit/fdb_report_command_test.cpp LIBS zanrip_fdb_report LABELS fdb)
