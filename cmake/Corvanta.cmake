# Shared build helpers: warnings, sanitizers, and the way a library or a test is declared.

# Where the systems differ, a source file exists once per system, named NAME_linux.cpp
# and NAME_windows.cpp; a library lists NAME_${CORVANTA_SYSTEM}.cpp. Nothing above the
# platform code asks which system it is built for.
if(WIN32)
  set(CORVANTA_SYSTEM windows)
  # Unicode Windows calls everywhere (UTF-16 at the calls, UTF-8 inside), no min/max
  # macros, and the C library's POSIX time functions (localtime_r, gmtime_r). The
  # toolchain file (cmake/windows-x86_64.cmake) names the Windows version.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  # GCC 12 at -O3 reports overlaps inside std::string that cannot happen (-Wrestrict);
  # the Windows tree is optimised at -O2, as the Linux tree is.
  string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  # The programs carry no symbol tables (a fifth of their size, with every library
  # linked in); the Release tree has no debugging information to keep either.
  string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -s")
else()
  set(CORVANTA_SYSTEM linux)
  # ICU is linked in, data and all: as shared libraries its symbol tables and the
  # relocations between its own classes were all resident from the start, about
  # 1.5 MiB, for a few formatters made at their first use. The data goes in with the
  # code (of its 30 MiB only the pages read are resident): the static code reaching the
  # shared data library would have the loader copy all of it into the program.
  foreach(component uc i18n data)
    string(TOUPPER ${component} upper)
    find_library(ICU_${upper}_STATIC NAMES libicu${component}.a REQUIRED)
    set(ICU_${upper}_LIBRARY_RELEASE "${ICU_${upper}_STATIC}" CACHE FILEPATH "" FORCE)
  endforeach()
  find_package(Threads REQUIRED)
  find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS} Threads::Threads)
endif()

set(CORVANTA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2)
if(CORVANTA_WERROR)
  list(APPEND CORVANTA_WARNINGS -Werror)
endif()

if(CORVANTA_SANITIZE MATCHES "thread")
  # Asio's headers use std::atomic_thread_fence, which GCC says ThreadSanitizer cannot
  # see; our own code uses none.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
endif()
if(CORVANTA_SANITIZE)
  add_compile_options(-fsanitize=${CORVANTA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CORVANTA_SANITIZE})
endif()

# corvanta_library(NAME SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
# A static library whose include root is the repository root, so code includes
# "client/core/values.hpp" and the folder names say where a header lives.
function(corvanta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${CORVANTA_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# A skipped test is not a pass: every GoogleTest program prints this line when it
# skipped tests and failed none (tests/support/test_main.cpp), and ctest then counts
# the program as skipped. The e2e scripts' runner says "OK (skipped=N)".
set(CORVANTA_GTEST_SKIPPED "corvanta-tests-skipped: [0-9]+")
set(CORVANTA_UNITTEST_SKIPPED "OK [(]skipped=[0-9]+[)]")

# The main of every test program (see above).
if(NOT TARGET corvanta_test_main)
  add_library(corvanta_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_compile_options(corvanta_test_main PRIVATE ${CORVANTA_WARNINGS})
  target_link_libraries(corvanta_test_main PUBLIC GTest::gtest)
endif()

# corvanta_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT ...] [TIMEOUT s] [ARGS ...])
# A GoogleTest program registered with ctest. Labels: "unit" (runs under every
# sanitizer build and under Wine), "threaded" (also under ThreadSanitizer), "service"
# (needs the services started by ci/with-services), "e2e" (the real window under
# Xvfb), "linux" and "wine" (see below).
# ARGS go to the program (a --gtest_filter, for one).
# The Windows tree builds the tests that its Wine stage runs: those labelled "unit" or
# "wine". A unit test that needs Linux itself carries the label "linux" as well (its
# reason stands where it is declared). The others need the Linux test session's
# services (PulseAudio, speech-dispatcher, the keyring, the accessibility bus, LiveKit),
# which Wine programs cannot use. Every test left out is named when the tree is configured.
# In the Windows tree the folders the tests are given are named as Wine sees them
# (Z: is the root of this machine), so that they are absolute paths there too.
function(corvanta_windows_leaves_out name labels)
  if(NOT WIN32)
    set(left_out FALSE PARENT_SCOPE)
  elseif("linux" IN_LIST labels)
    message(STATUS "Not in the Windows tree (needs Linux): ${name}")
    set(left_out TRUE PARENT_SCOPE)
  elseif(NOT "unit" IN_LIST labels AND NOT "wine" IN_LIST labels)
    message(STATUS "Not in the Windows tree (needs the Linux test session): ${name}")
    set(left_out TRUE PARENT_SCOPE)
  else()
    set(left_out FALSE PARENT_SCOPE)
  endif()
endfunction()

if(WIN32)
  set(CORVANTA_TEST_PATH_PREFIX "Z:")
else()
  set(CORVANTA_TEST_PATH_PREFIX "")
endif()
function(corvanta_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT;ARGS" ${ARGN})
  corvanta_windows_leaves_out(${name} "${ARG_LABELS}")
  if(left_out)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${CORVANTA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock corvanta_test_main)
  set(root "${CORVANTA_TEST_PATH_PREFIX}")
  target_compile_definitions(${name} PRIVATE
      CORVANTA_SOURCE_DIR="${root}${CMAKE_SOURCE_DIR}" CORVANTA_BINARY_DIR="${root}${CMAKE_BINARY_DIR}"
      CORVANTA_SHARED_DIR="${root}${CORVANTA_SHARED_DIR}" CORVANTA_DEPS_DIR="${root}${CORVANTA_DEPS_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "${CORVANTA_GTEST_SKIPPED}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# corvanta_fuzzer(NAME SOURCES ... [DEPS ...]): a libFuzzer target, built only with CORVANTA_FUZZ.
function(corvanta_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CORVANTA_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  add_dependencies(corvanta_fuzzers ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

if(CORVANTA_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(corvanta_fuzzers)
endif()

# Tests that drive the real desktop (windows, keys typed into the focused window, the
# accessibility tree, and what the speakers play) take them in turn: RESOURCE_LOCK
# "desktop;speakers". Tests that record the speakers lock "speakers" too. This helper
# registers such a test: corvanta_e2e_test(NAME COMMAND ... [TIMEOUT s] [LABELS ...]).
function(corvanta_e2e_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  corvanta_windows_leaves_out(${name} "e2e;${ARG_LABELS}")
  if(left_out)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "e2e;service;${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    RESOURCE_LOCK "desktop;speakers" SKIP_REGULAR_EXPRESSION "${CORVANTA_UNITTEST_SKIPPED}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()
