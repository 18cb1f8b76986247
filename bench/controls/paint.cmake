# Paint controls: painting an annotation list beside a bare QPainter loop, and
# stroke simplification.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
kiravo_add_benchmark(paint SOURCES paint/PaintBench.cpp LIBS kiravo_controls Qt6::Widgets)
target_include_directories(bench_paint PRIVATE ${PROJECT_SOURCE_DIR})
