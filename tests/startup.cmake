# Test binaries of this area: one zanrip_test line each.
zanrip_test(form2_test SOURCES gui/form2_test.cpp GUI)
zanrip_test(form_create_test SOURCES gui/form_create_test.cpp GUI)
zanrip_test(batch_test SOURCES e2e/batch_test.cpp LIBS zanrip_fakeagent LABELS e2e TIMEOUT 600)
zanrip_test(batch_cause_test SOURCES e2e/batch_cause_test.cpp LIBS zanrip_fakeagent LABELS e2e TIMEOUT 300)
# The install as the README gives it; skipped (77) without desktop-file-validate.
add_test(NAME install_test COMMAND sh ${PROJECT_SOURCE_DIR}/tests/e2e/install_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(install_test PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77 TIMEOUT 120)
