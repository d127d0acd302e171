# Benchmarks of zanrip-fdb's report side: the vendor registries. The run of
# many switches at once is measured from outside (scripts/bench, with
# measure and the fake agent).
add_executable(fdb_report_vendors_bench fdb_report_vendors_bench.cpp)
target_link_libraries(fdb_report_vendors_bench PRIVATE zanrip_fdb_report benchmark::benchmark)
