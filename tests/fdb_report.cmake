# Test binaries of this area: one zanrip_test line each.
zanrip_test(fdb_report_output_test SOURCES unit/fdb_report_output_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_vendors_test SOURCES unit/fdb_report_vendors_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_hosts_test SOURCES unit/fdb_report_hosts_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_rows_test SOURCES unit/fdb_report_rows_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_report_command_test SOURCES unit/fdb_report_command_test.cpp LIBS zanrip_fdb_report LABELS fdb)
zanrip_test(fdb_cli_errors_test SOURCES integration/fdb_cli_errors_test.cpp integration/fdb_cli_process.cpp LABELS fdb TIMEOUT 120)
target_compile_definitions(fdb_cli_errors_test PRIVATE ZANRIP_VERSION="${PROJECT_VERSION}")
set_property(TEST fdb_cli_errors_test APPEND PROPERTY ENVIRONMENT "ZANRIP_FDB_EXE=$<TARGET_FILE:zanrip-fdb>")
