# SNMPv3's crypto: password to key per hash, HMAC and ciphers per message.
add_executable(usm_bench usm_bench.cpp)
target_link_libraries(usm_bench PRIVATE zanrip_usm benchmark::benchmark)
# Password-to-key runs of a run of many v3 switches.
add_executable(fdb_usm_keys_run fdb_usm_keys_run.cpp)
target_link_libraries(fdb_usm_keys_run PRIVATE zanrip_fdb_report)
