# Lists: filling the roster control with a whole room at once.
kiravo_add_benchmark(lists SOURCES lists/RosterBench.cpp LIBS kiravo_controls)
target_include_directories(bench_lists PRIVATE ${PROJECT_SOURCE_DIR})
