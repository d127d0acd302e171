# Test binaries of this area: one zanrip_test line each.
zanrip_test(row_logic_test SOURCES unit/row_logic_test.cpp LIBS zanrip_app_logic)
zanrip_test(text_file_test SOURCES unit/text_file_test.cpp LIBS zanrip_app_logic)
zanrip_test(form1_test SOURCES gui/form1_test.cpp GUI LABELS gui)
target_compile_definitions(form1_test PRIVATE ZANRIP_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")

# Not a test: renders the window to PNG files for scripts/screenshot.
add_executable(zanrip-screenshot ${PROJECT_SOURCE_DIR}/tools/screenshot/screenshot.cpp)
target_link_libraries(zanrip-screenshot PRIVATE zanrip_app zanrip_fakeagent)
