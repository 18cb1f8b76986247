# The list controls: list with row borders, pager, roster and microphone queue.
kiravo_add_gtest(controls_lists_test
  SOURCES lists/PageCtrlTest.cpp lists/ListExTest.cpp lists/StudentListTest.cpp lists/MicListTest.cpp
          ${PROJECT_SOURCE_DIR}/tests/platform/ui/UiTestMain.cpp
  LIBS kiravo_controls TIMEOUT 60)
target_compile_definitions(controls_lists_test PRIVATE KIRAVO_SOURCE_DIR=L"${PROJECT_SOURCE_DIR}/")
target_include_directories(controls_lists_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/ui)
