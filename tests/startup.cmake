# Test binaries of this area: one zanrip_test line each.
zanrip_test(shell_open_test SOURCES gui/shell_open_test.cpp LIBS zanrip_app)
zanrip_test(form2_test SOURCES gui/form2_test.cpp GUI)
zanrip_test(form_create_test SOURCES gui/form_create_test.cpp GUI)
zanrip_test(batch_test SOURCES e2e/batch_test.cpp LIBS zanrip_fakeagent LABELS e2e TIMEOUT 600)
zanrip_test(batch_cause_test SOURCES e2e/batch_cause_test.cpp LIBS zanrip_fakeagent LABELS e2e TIMEOUT 300)
