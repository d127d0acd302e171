# SNMPv3's crypto: password to key per hash, HMAC and ciphers per message.
add_executable(usm_bench usm_bench.cpp)
target_link_libraries(usm_bench PRIVATE zanrip_usm benchmark::benchmark)
