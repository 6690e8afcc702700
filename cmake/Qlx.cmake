# Build helpers shared by every folder.

function(qlx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QLX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

macro(qlx_apply_instrumentation)
  if(QLX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(QLX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(QLX_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(qlx_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qlx_library(<name> [DEPS <targets...>])
# A static library of every .cpp in the current folder; headers are included as
# "<folder under src>/<Unit>.h".
function(qlx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qlx_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QLX_LIBRARIES ${name})
endfunction()

# qlx_tests(LIBS <targets...> [SAMPLES] [LABELS <labels...>] [TIMEOUT <s>] [ENV <k=v...>])
# One GoogleTest executable per *_test.cpp in the current folder. SAMPLES makes the
# tests wait for the sample recordings written by the make_samples fixture
# (their folder is in QLX_SAMPLES). Every test process gets its own HOME (and XDG
# folders, LQT_CODEC_FILE) and a ctest TIMEOUT.
function(qlx_tests)
  cmake_parse_arguments(ARG "SAMPLES" "TIMEOUT" "LIBS;LABELS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(stem ${test_source} NAME_WE)
    set(exe test_${prefix}_${stem})
    add_executable(${exe} ${test_source})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qlx_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    qlx_warnings(${exe})
    set(env
      QLX_TEST_HOME_BASE=${CMAKE_BINARY_DIR}/test-home/${exe}
      TZ=UTC0
      LC_ALL=C.UTF-8
      SDL_AUDIODRIVER=dummy
      QT_QPA_PLATFORM=offscreen
      QLX_SAMPLES=${CMAKE_BINARY_DIR}/samples
      QLX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      QLX_BINARY_DIR=${CMAKE_BINARY_DIR}
      LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp
      ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1
      TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1
      ${ARG_ENV})
    # gtest_discover_tests flattens a list-valued ENVIRONMENT property, so the
    # environment goes through `cmake -E env`, which discovery and the tests both use;
    # run-test.sh then gives each test process its own home.
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR
      "${CMAKE_COMMAND};-E;env;${env};sh;${PROJECT_SOURCE_DIR}/cmake/run-test.sh")
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SAMPLES)
      list(APPEND props FIXTURES_REQUIRED qlx_samples)
    endif()
    if(ARG_LABELS)
      list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${props})
  endforeach()
endfunction()

# qlx_tool(<name> SOURCES <files...> LIBS <targets...>): a program under build/bench/.
function(qlx_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QLX_TOOL_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  qlx_warnings(${name})
endfunction()
