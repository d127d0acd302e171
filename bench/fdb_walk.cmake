# The companion's walker: requests per entry, against snmpbulkwalk, pacing.
add_executable(fdb_walk_run fdb_walk_run.cpp)
target_link_libraries(fdb_walk_run PRIVATE zanrip_fdb_walk zanrip_fakeagent)
