# mox_publish_headers(TARGET [FOLDER]): the include folders of a target whose
# headers lie in FOLDER (the current one by default). Its users see only the
# headers directly in FOLDER; the target itself also sees FOLDER/detail/. Both are
# trees of links under the build folder, so headers are still included as
# "platform/rtl/Streams.h", "zip/detail/ZipTail.h", ... and a header of a layer a
# target does not link is not found.
function(mox_publish_headers name)
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  else()
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(GLOB public CONFIGURE_DEPENDS ${folder}/*.h)
  file(GLOB private CONFIGURE_DEPENDS ${folder}/detail/*.h)
  file(MAKE_DIRECTORY ${root}/public/${rel} ${root}/private/${rel}/detail)
  foreach(h ${public})
    get_filename_component(base ${h} NAME)
    file(CREATE_LINK ${h} ${root}/public/${rel}/${base} SYMBOLIC)
  endforeach()
  foreach(h ${private})
    get_filename_component(base ${h} NAME)
    file(CREATE_LINK ${h} ${root}/private/${rel}/detail/${base} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${root}/public>
                                     PRIVATE ${root}/private)
endfunction()

# mox_library(NAME [PUBLIC DEPS...] [PRIVATE DEPS...]): one static library from
# every .cpp of the current folder (not below it), publishing the headers of the
# folder (mox_publish_headers). PUBLIC dependencies are those its public headers
# include; what only its .cpp files use is PRIVATE.
function(mox_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mox_library(${name}): say PUBLIC or PRIVATE before ${arg_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  mox_publish_headers(${name})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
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

# mox_add_subfolders(): adds every folder below the current one (one per tool,
# benchmarked layer or fuzz target). A folder without a CMakeLists.txt is an
# error, not silently left out of the build.
function(mox_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${dirs})
    if(IS_DIRECTORY ${d})
      if(NOT EXISTS ${d}/CMakeLists.txt)
        message(FATAL_ERROR "${d} has no CMakeLists.txt")
      endif()
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
