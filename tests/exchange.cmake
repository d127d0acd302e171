# Test binaries of this area: one zanrip_test line each.
zanrip_test(snmp_send_test SOURCES integration/snmp_send_test.cpp LIBS zanrip_client LABELS exchange TIMEOUT 120)
zanrip_test(snmpsim_exchange_test SOURCES integration/snmpsim_exchange_test.cpp LABELS exchange snmpsim TIMEOUT 120)
zanrip_test(fake_agent_test SOURCES integration/fake_agent_test.cpp LABELS exchange TIMEOUT 120)
