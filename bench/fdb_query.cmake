# diff's figures: the comparison of two large files, and its peak memory.
add_executable(fdb_query_diff fdb_query_diff.cpp)
target_link_libraries(fdb_query_diff PRIVATE zanrip_fdb_command)
# The ARP join's own CPU (bench/fdb_arp.sh compares it with a walk's).
add_executable(fdb_arp_join fdb_arp_join.cpp)
target_link_libraries(fdb_arp_join PRIVATE zanrip_fdb_report)
