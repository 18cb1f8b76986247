# The single entry that builds every own control from its skin tag.
kiravo_add_gtest(controls_factory_test
  SOURCES factory/ControlFactoryTest.cpp ${PROJECT_SOURCE_DIR}/tests/platform/ui/UiTestMain.cpp
  LIBS kiravo_controls TIMEOUT 60)
