# Test binaries of this area: one zanrip_test line each.
zanrip_test(fdb_report_output_test SOURCES unit/fdb_report_output_test.cpp LIBS zanrip_fdb_report LABELS fdb)
