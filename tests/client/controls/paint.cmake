# Paint controls: the whiteboard surface and the document page view.
kiravo_add_gtest(controls_paint_test
  SOURCES paint/PaintControlTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/UiTestMain.cpp
  LIBS kiravo_controls TIMEOUT 60)
target_compile_definitions(controls_paint_test PRIVATE
  KIRAVO_SOURCE_DIR=L"${PROJECT_SOURCE_DIR}/" KIRAVO_TEST_OUTPUT="${CMAKE_CURRENT_BINARY_DIR}")
