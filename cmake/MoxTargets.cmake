# mox_library(NAME DEPS...): one static library from every .cpp of the current
# folder (not below it), public include root at the repository top, so headers are
# included as "platform/rtl/Streams.h", "zip/MoxZip.h", ...
function(mox_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# mox_test(NAME DEPS...): one GoogleTest program from every .cpp of the current
# test folder. Tests run from a scratch folder of their own under the build tree.
function(mox_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE MOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${workdir})
  # The environment goes through a launcher: a list in the ENVIRONMENT property
  # would be split into separate properties by the test discovery, losing TMPDIR.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;TMPDIR=${workdir}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    DISCOVERY_TIMEOUT 60)
endfunction()

# mox_fuzz(NAME SOURCE CORPUS_DIR DEPS...): a fuzz target defining
# LLVMFuzzerTestOneInput. With MOX_FUZZ (a clang build, scripts/fuzz.sh) it is a
# libFuzzer program; otherwise it is linked with a replay main and runs every file
# of CORPUS_DIR as one test.
function(mox_fuzz name source corpus)
  if(MOX_FUZZ)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    add_test(NAME ${name}_replay COMMAND ${name} ${corpus})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# mox_add_subfolders(): adds every folder below the current one that has a
# CMakeLists.txt (one per tool, benchmarked layer or fuzz target).
function(mox_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${dirs})
    if(EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
