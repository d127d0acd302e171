# Every test binary of both builds, one line each:
#   zanrip_test(<name> SOURCES ... [LIBS ...] LABELS <kind> <area>... [TIMEOUT seconds] [NO_WINE])
# sources relative to tests/. tests/CMakeLists.txt (Linux) and
# tests/windows/CMakeLists.txt (cross-built, run under Wine) each define
# zanrip_test for their system and include this list; NO_WINE keeps a test
# out of the Windows build: it needs a Linux process or tool (snmpsimd,
# snmpd, the fake agent or zanrip-fdb as a process of their own, POSIX
# files or processes) or a library only Linux builds.

# codec: numbers and texts of the common library, BER and SNMP messages
# (SNMPv2c's too).
zanrip_test(int_from_text_test SOURCES unit/int_from_text_test.cpp LIBS zanrip_common LABELS unit codec)
zanrip_test(string_list_test SOURCES unit/string_list_test.cpp LIBS zanrip_common LABELS unit codec)
zanrip_test(ber_test SOURCES unit/ber_test.cpp LIBS zanrip_snmp LABELS unit codec)
zanrip_test(snmp_rec_test SOURCES unit/snmp_rec_test.cpp LIBS zanrip_snmp LABELS unit codec)
zanrip_test(snmp_v2c_test SOURCES unit/snmp_v2c_test.cpp LIBS zanrip_snmp LABELS unit codec)
zanrip_test(pdu_codec_test SOURCES unit/pdu_codec_test.cpp LIBS zanrip_snmp LABELS unit codec)

# usm: SNMPv3's keys, digests, ciphers and message (on the MinGW build of
# libgcrypt too), and a real agent's answer.
zanrip_test(usm_crypto_test SOURCES unit/usm_crypto_test.cpp LIBS zanrip_usm LABELS unit usm)
zanrip_test(snmp_v3_message_test SOURCES unit/snmp_v3_message_test.cpp LIBS zanrip_usm LABELS unit usm)
zanrip_test(usm_snmpd_test SOURCES integration/usm_snmpd_test.cpp LIBS zanrip_usm zanrip_snmp LABELS integration usm TIMEOUT 120 NO_WINE)

# exchange: the socket (on Winsock too), one request and its answer over UDP.
zanrip_test(udp_socket_test SOURCES unit/udp_socket_test.cpp LIBS zanrip_snmp LABELS unit exchange)
zanrip_test(snmp_send_test SOURCES integration/snmp_send_test.cpp LIBS zanrip_client LABELS integration exchange TIMEOUT 120)
zanrip_test(snmpsim_exchange_test SOURCES integration/snmpsim_exchange_test.cpp LABELS integration exchange snmpsim TIMEOUT 120 NO_WINE)
zanrip_test(fake_agent_test SOURCES integration/fake_agent_test.cpp LABELS integration exchange TIMEOUT 120 NO_WINE)

# client: the table walk, its pacing and its rows.
zanrip_test(table_client_pacing_test SOURCES unit/table_client_pacing_test.cpp LIBS zanrip_client LABELS unit client)
zanrip_test(row_fields_test SOURCES unit/row_fields_test.cpp LIBS zanrip_client LABELS unit client)
zanrip_test(table_walk_test SOURCES integration/table_walk_test.cpp LIBS zanrip_client LABELS integration client TIMEOUT 120)
zanrip_test(table_walk_snmpsim_test SOURCES integration/table_walk_snmpsim_test.cpp LIBS zanrip_client LABELS integration client snmpsim TIMEOUT 120 NO_WINE)

# faults: the walk against faults on the wire (fake agent on loopback).
zanrip_test(wire_faults_test SOURCES integration/wire_faults_test.cpp LIBS zanrip_client LABELS integration client faults TIMEOUT 120)

# fdb: zanrip-fdb. walk: the fake agent's SNMPv2c side, the walker against
# scripted replies, the fake agent and snmpsimd.
zanrip_test(fdb_walk_agent_test SOURCES integration/fdb_walk_agent_test.cpp LABELS integration fdb NO_WINE)
zanrip_test(fdb_walk_test SOURCES integration/fdb_walk_test.cpp LIBS zanrip_fdb_walk LABELS integration fdb TIMEOUT 300)
zanrip_test(fdb_walk_reply_test SOURCES unit/fdb_walk_reply_test.cpp LIBS zanrip_fdb_walk LABELS unit fdb)
zanrip_test(fdb_walk_machine_test SOURCES unit/fdb_walk_machine_test.cpp LIBS zanrip_fdb_walk LABELS unit fdb)
zanrip_test(fdb_walk_usm_test SOURCES unit/fdb_walk_usm_test.cpp LIBS zanrip_fdb_walk LABELS unit fdb usm)
zanrip_test(fdb_walk_tables_test SOURCES unit/fdb_walk_tables_test.cpp LIBS zanrip_fdb_walk LABELS unit fdb)
zanrip_test(fdb_walk_loop_test SOURCES integration/fdb_walk_loop_test.cpp LIBS zanrip_fdb_loop LABELS integration fdb TIMEOUT 120)
zanrip_test(fdb_walk_snmpsim_test SOURCES integration/fdb_walk_snmpsim_test.cpp LIBS zanrip_fdb_walk LABELS integration fdb snmpsim TIMEOUT 180 NO_WINE)
zanrip_test(fdb_walk_neighbours_snmpsim_test SOURCES integration/fdb_walk_neighbours_snmpsim_test.cpp LIBS zanrip_fdb_report LABELS integration fdb snmpsim TIMEOUT 120 NO_WINE)

# report: outputs, vendors, hosts, rows and the walk command; the executable
# on bad input, an interrupt, a terminal, a reader that closes its output,
# threads that cannot start, and against snmpsimd.
zanrip_test(fdb_report_output_test SOURCES unit/fdb_report_output_test.cpp LIBS zanrip_fdb_report LABELS unit fdb)
zanrip_test(fdb_report_vendors_test SOURCES unit/fdb_report_vendors_test.cpp LIBS zanrip_fdb_report LABELS unit fdb)
zanrip_test(fdb_report_hosts_test SOURCES unit/fdb_report_hosts_test.cpp LIBS zanrip_fdb_report LABELS unit fdb)
zanrip_test(fdb_report_rows_test SOURCES unit/fdb_report_rows_test.cpp LIBS zanrip_fdb_report LABELS unit fdb)
zanrip_test(fdb_report_command_test SOURCES unit/fdb_report_command_test.cpp LIBS zanrip_fdb_report LABELS unit fdb NO_WINE)
zanrip_test(fdb_cli_errors_test SOURCES integration/fdb_cli_errors_test.cpp integration/fdb_cli_process.cpp LABELS integration fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_usm_test SOURCES integration/fdb_cli_usm_test.cpp integration/fdb_cli_process.cpp LABELS integration fdb usm TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_interrupt_test SOURCES integration/fdb_cli_interrupt_test.cpp integration/fdb_cli_process.cpp LABELS integration fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_snmpsim_test SOURCES e2e/fdb_cli_snmpsim_test.cpp integration/fdb_cli_process.cpp LABELS e2e fdb snmpsim TIMEOUT 300 NO_WINE)
zanrip_test(fdb_usm_agents_test SOURCES e2e/fdb_usm_agents_test.cpp integration/fdb_cli_process.cpp support/snmpd_runner.cpp LIBS zanrip_fdb_walk LABELS e2e fdb usm snmpsim TIMEOUT 300 NO_WINE)
zanrip_test(fdb_cli_progress_test SOURCES integration/fdb_cli_progress_test.cpp integration/fdb_cli_process.cpp LIBS zanrip_fakeagent LABELS integration fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_pipe_test SOURCES integration/fdb_cli_pipe_test.cpp integration/fdb_cli_process.cpp LIBS zanrip_fakeagent LABELS integration fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_threads_test SOURCES integration/fdb_cli_threads_test.cpp integration/fdb_cli_process.cpp LABELS integration fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_cli_limits_test SOURCES integration/fdb_cli_limits_test.cpp integration/fdb_cli_process.cpp LABELS integration fdb TIMEOUT 120 NO_WINE)

# query: find's queries and rows, diff's readers, compare and command; both
# end to end.
zanrip_test(fdb_query_parse_test SOURCES unit/fdb_query_parse_test.cpp LIBS zanrip_fdb_query LABELS unit fdb)
zanrip_test(fdb_query_find_test SOURCES unit/fdb_query_find_test.cpp LIBS zanrip_fdb_query LABELS unit fdb NO_WINE)
zanrip_test(fdb_report_roles_test SOURCES unit/fdb_report_roles_test.cpp LIBS zanrip_fdb_query LABELS unit fdb)
zanrip_test(fdb_addresses_test SOURCES unit/fdb_addresses_test.cpp LIBS zanrip_fdb_query LABELS unit fdb)
zanrip_test(fdb_diff_read_test SOURCES unit/fdb_diff_read_test.cpp LIBS zanrip_fdb_query LABELS unit fdb NO_WINE)
zanrip_test(fdb_diff_compare_test SOURCES unit/fdb_diff_compare_test.cpp LIBS zanrip_fdb_query LABELS unit fdb)
zanrip_test(fdb_diff_command_test SOURCES unit/fdb_diff_command_test.cpp LIBS zanrip_fdb_command LABELS unit fdb NO_WINE)
zanrip_test(fdb_find_snmpsim_test SOURCES e2e/fdb_find_snmpsim_test.cpp integration/fdb_cli_process.cpp LABELS e2e fdb snmpsim TIMEOUT 120 NO_WINE)
zanrip_test(fdb_neighbours_topology_test SOURCES e2e/fdb_neighbours_topology_test.cpp LABELS e2e fdb TIMEOUT 180 NO_WINE)
zanrip_test(fdb_diff_files_test SOURCES e2e/fdb_diff_files_test.cpp integration/fdb_cli_process.cpp LABELS e2e fdb TIMEOUT 120 NO_WINE)
zanrip_test(fdb_arp_test SOURCES e2e/fdb_arp_test.cpp LABELS e2e fdb snmpsim TIMEOUT 300 NO_WINE)

# results and shell: the rows and files behind the window, and the opener;
# Qt-free, so in every build, the sanitizer's too.
zanrip_test(row_logic_test SOURCES unit/row_logic_test.cpp LIBS zanrip_results LABELS unit results)
zanrip_test(text_file_test SOURCES unit/text_file_test.cpp LIBS zanrip_results LABELS unit results NO_WINE)
zanrip_test(atomic_file_test SOURCES unit/atomic_file_test.cpp LIBS zanrip_common LABELS unit results NO_WINE)
zanrip_test(text_file_any_test SOURCES unit/text_file_any_test.cpp LIBS zanrip_results LABELS unit results)
zanrip_test(shell_open_test SOURCES unit/shell_open_test.cpp LIBS zanrip_shell LABELS unit shell NO_WINE)
