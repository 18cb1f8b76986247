# The emoticon grid, the hosted window container, the small controls and the
# upward-opening combo box.
kiravo_add_gtest(controls_misc_test
  SOURCES misc/EmotionListTest.cpp misc/WinContainerTest.cpp misc/SmallControlsTest.cpp
          misc/ListupComboTest.cpp misc/MiscSkinTest.cpp
          ${PROJECT_SOURCE_DIR}/tests/platform/ui/UiTestMain.cpp
  LIBS kiravo_controls TIMEOUT 60)
target_compile_definitions(controls_misc_test PRIVATE KIRAVO_SOURCE_DIR=L"${PROJECT_SOURCE_DIR}/")
target_include_directories(controls_misc_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/ui)
