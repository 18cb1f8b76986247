# Lists: filling the roster with a whole room at once.
kiravo_add_benchmark(roster SOURCES lists/RosterBench.cpp LIBS kiravo_controls)
target_include_directories(bench_roster PRIVATE ${PROJECT_SOURCE_DIR})
