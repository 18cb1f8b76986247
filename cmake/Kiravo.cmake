# Helpers shared by every folder's build file.

# Adds every immediate subfolder of the current folder that has a build file.
function(kiravo_add_subfolders)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(child IN_LIST S_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# kiravo_add_layer_library(<name> [PUBLIC <libs>...] [PRIVATE <libs>...]): a
# layer a process must hold once (window registry, posting seam, folders),
# compiled once as the object library <name>_objects. <name> is the shared
# library lib<name>.so, or, for a program that sets the target property
# KIRAVO_STATIC_LAYERS, the same objects in a static archive (the updater runs
# a copy of itself from the temporary folder, where no library lies beside it).
function(kiravo_add_layer_library name)
  cmake_parse_arguments(L "" "" "PUBLIC;PRIVATE" ${ARGN})
  add_library(${name}_shared SHARED $<TARGET_OBJECTS:${name}_objects>)
  add_library(${name}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}_objects>)
  set_target_properties(${name}_shared PROPERTIES OUTPUT_NAME ${name})
  foreach(target ${name}_objects ${name}_shared ${name}_static)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  endforeach()
  # Chosen by the program (or library) being linked, not by the one that names <name>.
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:KIRAVO_STATIC_LAYERS>>,${name}_static,${name}_shared>")
endfunction()

# Gives a program its file version, the way a version resource would.
function(kiravo_add_version_resource target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/platform/VersionResource.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# Support files that several test programs list; each is compiled once.
set(KIRAVO_SHARED_TEST_SOURCES
  tests/support/DataRoot.cpp
  tests/support/MediaTestEnv.cpp
  tests/media/video/LsanSuppressions.cpp
  tests/platform/ui/UiTestMain.cpp
  tests/client/windows/RecordingSonvia.cpp)

# Test programs are compiled for a quick build (-Og, and line tables alone for
# debug information: enough for a backtrace, a third of the full size to
# write and link); the code they test keeps the build type's flags.
# Release-type builds only: a debug build stays -O0 -g. Threads for all of
# them (-pthread, which several libraries' flags bring anyway), so one
# precompiled header fits every test program.
set(KIRAVO_TEST_COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Og> $<$<NOT:$<CONFIG:Debug>>:-g1> -pthread)

# The test programs' common headers, precompiled once for all of them. An
# owner is a program like its users (same flags, same position-independent
# code), with no definitions of its own that the header would carry. Qt's
# targets add -fPIC, which a header precompiled for -fPIE programs does not
# fit: the programs that link Qt themselves share a second owner built with it.
function(kiravo_test_pch_owner)
  if(TARGET kiravo_test_pch)
    return()
  endif()
  foreach(owner kiravo_test_pch kiravo_test_pch_pic)
    add_executable(${owner} ${PROJECT_SOURCE_DIR}/tests/support/DataRoot.cpp)
    target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${owner} PRIVATE ${KIRAVO_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${owner} PRIVATE
      <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib>
      <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream>
      <string> <thread> <vector>)
  endforeach()
  target_compile_options(kiravo_test_pch_pic PRIVATE -fPIC)
endfunction()

function(kiravo_test_reuse_pch name)
  get_target_property(libs ${name} LINK_LIBRARIES)
  if(libs MATCHES "Qt6::")
    target_precompile_headers(${name} REUSE_FROM kiravo_test_pch_pic)
  else()
    target_precompile_headers(${name} REUSE_FROM kiravo_test_pch)
  endif()
endfunction()

# One GoogleTest executable; its cases are registered with CTest one by one.
function(kiravo_add_gtest name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  kiravo_test_pch_owner()
  # Every test program points the data folder at a temporary folder of its own.
  set(sources)
  set(shared_objects)
  foreach(src ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/DataRoot.cpp)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    if(rel IN_LIST KIRAVO_SHARED_TEST_SOURCES)
      string(MAKE_C_IDENTIFIER "kiravo_testobj_${rel}" objects)
      if(NOT TARGET ${objects})
        add_library(${objects} OBJECT ${path})
        target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(${objects} PRIVATE ${KIRAVO_TEST_COMPILE_OPTIONS})
      endif()
      list(APPEND shared_objects $<TARGET_OBJECTS:${objects}>)
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  add_executable(${name} ${sources} ${shared_objects})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${KIRAVO_TEST_COMPILE_OPTIONS})
  # Decided once the folder has added all its links to the program (the
  # name is put in now: deferred arguments are read when the call runs).
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kiravo_test_reuse_pch [[${name}]])")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # Tests that code and decode in real time run with the machine to themselves
  # (label "realtime": scripts/test.sh gives them a second try, since a
  # neighbour on a shared machine can starve them).
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
    list(APPEND T_LABELS realtime)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # Labels are set by a script CTest reads after the discovered tests: handed
  # to the discovery, a second label would be taken for a property's name.
  if(T_LABELS)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}" "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# A Google Benchmark program, built as bin/bench_<name>; scripts/test.sh runs each.
function(kiravo_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A libFuzzer target, built as bin/fuzz_<name>, with a bounded smoke run
# registered under the CTest label "fuzz". Corpus seeds come from SEEDS (a
# folder); ARGS are further libFuzzer options of the run (memory limits), ENV
# its environment (sanitizer options). A smoke run lasts 20 s: fifteen of them
# share CI's time with everything else.
function(kiravo_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;SEEDS" "SOURCES;LIBS;ARGS;ENV" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seed_args)
  if(F_SEEDS)
    list(APPEND seed_args ${F_SEEDS})
  endif()
  add_test(NAME fuzz_${name}
    COMMAND fuzz_${name} -max_total_time=${F_SECONDS} -print_final_stats=1 ${F_ARGS} ${corpus} ${seed_args})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  if(F_ENV)
    set_tests_properties(fuzz_${name} PROPERTIES ENVIRONMENT "${F_ENV}")
  endif()
endfunction()

# What the client keeps beside its program: language files, skins, configuration.
function(kiravo_copy_client_files target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/Language $<TARGET_FILE_DIR:${target}>/Language
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/skin $<TARGET_FILE_DIR:${target}>/skin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/client/KiravoM.ini $<TARGET_FILE_DIR:${target}>/KiravoM.ini)
endfunction()
