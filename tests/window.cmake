# Test binaries of this area: one zanrip_test line each.
zanrip_test(form1_test SOURCES gui/form1_test.cpp GUI LABELS gui)
target_compile_definitions(form1_test PRIVATE ZANRIP_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
