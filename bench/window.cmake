# Benchmarks of the window's pipeline.
add_executable(pipeline_bench pipeline_bench.cpp)
target_link_libraries(pipeline_bench PRIVATE zanrip_app benchmark::benchmark)
