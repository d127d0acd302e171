# Test binaries of this area: one zanrip_test line each.
zanrip_test(row_logic_test SOURCES unit/row_logic_test.cpp LIBS zanrip_results)
zanrip_test(text_file_test SOURCES unit/text_file_test.cpp LIBS zanrip_results)
zanrip_test(shell_open_test SOURCES unit/shell_open_test.cpp LIBS zanrip_shell)
