# Benchmarks of the table client.
add_executable(walk_bench walk_bench.cpp)
target_link_libraries(walk_bench PRIVATE zanrip_client benchmark::benchmark)
