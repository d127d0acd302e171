# The companion's walker: requests per entry, against snmpbulkwalk, pacing.
add_executable(fdb_walk_run fdb_walk_run.cpp)
target_link_libraries(fdb_walk_run PRIVATE zanrip_fdb_walk zanrip_fakeagent)
# What the neighbour tables and roles add to that walk: requests and CPU per entry.
add_executable(fdb_neighbours_run fdb_neighbours_run.cpp)
target_link_libraries(fdb_neighbours_run PRIVATE zanrip_fdb_report zanrip_fakeagent)
