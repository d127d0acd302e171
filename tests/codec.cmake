# Test binaries of this area: one zanrip_test line each.
zanrip_test(int_from_text_test SOURCES unit/int_from_text_test.cpp LIBS zanrip_common)
zanrip_test(string_list_test SOURCES unit/string_list_test.cpp LIBS zanrip_common)
zanrip_test(ber_test SOURCES unit/ber_test.cpp LIBS zanrip_snmp)
zanrip_test(snmp_rec_test SOURCES unit/snmp_rec_test.cpp LIBS zanrip_snmp)
