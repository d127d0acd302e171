# diff's figures: the comparison of two large files, and its peak memory.
add_executable(fdb_query_diff fdb_query_diff.cpp)
target_link_libraries(fdb_query_diff PRIVATE zanrip_fdb_command)
