# Side by side with net-snmp, and the harnesses scripts/bench runs.
# net-snmp is linked into the codec comparison only, never into the tool.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETSNMP REQUIRED IMPORTED_TARGET netsnmp)
add_executable(codec_compare_bench codec_compare_bench.cpp)
target_link_libraries(codec_compare_bench PRIVATE zanrip_snmp PkgConfig::NETSNMP benchmark::benchmark)

# Process harnesses measured from outside by measure (wall, CPU, peak memory).
add_executable(measure measure.cpp)
add_executable(walk_driver walk_driver.cpp)
target_link_libraries(walk_driver PRIVATE zanrip_client zanrip_fakeagent)
add_executable(pacing_run pacing_run.cpp)
target_link_libraries(pacing_run PRIVATE zanrip_client)
if(ZANRIP_BUILD_GUI)
  add_executable(window_run window_run.cpp)
  target_link_libraries(window_run PRIVATE zanrip_app)
endif()

# The exchange's own costs: decoding memory, a closed port, a slow name server
# (slow_resolver, preloaded).
add_executable(exchange_run exchange_run.cpp)
target_link_libraries(exchange_run PRIVATE zanrip_client)
add_library(slow_resolver MODULE slow_resolver.cpp)
target_link_libraries(slow_resolver PRIVATE ${CMAKE_DL_LIBS})
