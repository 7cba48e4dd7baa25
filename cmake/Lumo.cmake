# Project helpers.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# The interpreter itself rather than a version manager's shim in PATH: a shim costs a
# shell and several processes at every start, and the tests start Python hundreds of times.
if(NOT Python3_EXECUTABLE)
  find_program(_lumo_python3 NAMES python3 REQUIRED)
  execute_process(COMMAND ${_lumo_python3} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE _lumo_python3_real OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_lumo_python3_real)
    set(Python3_EXECUTABLE "${_lumo_python3_real}" CACHE FILEPATH "Python 3 interpreter")
  endif()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The installed tree's folders (cmake/LumoInstall.cmake); an installed program
# finds the libraries at this path from its own folder.
include(GNUInstallDirs)
file(RELATIVE_PATH LUMO_BIN_TO_LIBDIR /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

# lumo_add_subdirectories(<dir>...): add the listed sub-folders that exist.
macro(lumo_add_subdirectories)
  foreach(_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endmacro()

# The sanitizer options of every test, set in CTest's own environment so that
# every test and every test listing inherits them, whatever way it was added:
# a report stops the program with a non-zero exit code, and leaks are reported
# at exit. They go behind options from the caller's environment, so they hold.
# The suppressions are found from this file, also where another project includes it
# (tests/support/test_runner_test.py).
get_filename_component(_lumo_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(LUMO_SANITIZER_OPTIONS
  "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=1"
  "LSAN_OPTIONS=exitcode=1"
  "TSAN_OPTIONS=halt_on_error=1:exitcode=66:suppressions=${_lumo_source_dir}/tests/tsan-suppressions.txt")
set(_lumo_test_environment "# Made by cmake/Lumo.cmake; read by CTest before any test.\n")
foreach(_option ${LUMO_SANITIZER_OPTIONS})
  string(REGEX MATCH "^[A-Z]+_OPTIONS" _variable "${_option}")
  string(REPLACE "${_variable}=" "" _value "${_option}")
  string(APPEND _lumo_test_environment
         "set(ENV{${_variable}} \"\$ENV{${_variable}}:${_value}\")\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/LumoTestEnvironment.cmake "${_lumo_test_environment}")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/LumoTestEnvironment.cmake)

# A report can still end in exit code 0: a thread that reports while another
# ends the process (a SEGV in a thread left running at exit) never gets to
# set the code. Its text fails the test then.
set(LUMO_SANITIZER_REPORT "(Address|Leak|UndefinedBehavior|Thread|Memory)Sanitizer|runtime error: ")

# lumo_link_control_libraries(<target>): a program that loads the player
# control through the component registry. Sanitized, it links the libraries the
# control brings instead, so that their thread-local storage sits in the
# program's static block, where LeakSanitizer reads it safely: the dynamic
# thread-local blocks of a dlopen'd tree this large crash its leak check at exit
# now and then. The control itself is still loaded through the registry.
if(LUMO_SANITIZE)
  pkg_check_modules(LUMO_CONTROL_AV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
endif()
function(lumo_link_control_libraries target)
  if(LUMO_SANITIZE)
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed OlvNetSDK OlvPlayerDll
      PkgConfig::LUMO_CONTROL_AV -Wl,--as-needed)
  endif()
endfunction()

# The exit code by which lumo_test_runner (tests/support/test_runner.cc) tells
# CTest that a run counts as skipped.
set(LUMO_TEST_SKIP_CODE 77)

# lumo_discover_tests(<program> <label>): CTest lists the GoogleTest program's
# cases one by one under the label, each run through lumo_test_runner, which
# counts a run as skipped only where the program would otherwise have passed.
# CTest's GoogleTest discovery would count any "[  SKIPPED ]" in the output as a
# skip, over a failing exit and over a sanitizer report: the runner keeps such
# marks from CTest where the run is not a skip.
function(lumo_discover_tests name label)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR $<TARGET_FILE:lumo_test_runner>)
  # One value per property: the discovery splits list values apart.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ENVIRONMENT "LUMO_DISPLAY=headless"
               FAIL_REGULAR_EXPRESSION "${LUMO_SANITIZER_REPORT}"
               SKIP_RETURN_CODE ${LUMO_TEST_SKIP_CODE})
endfunction()

# lumo_test(<name> LABEL <label> SOURCES <files>... [LIBS <libs>...])
# A GoogleTest program whose cases CTest lists one by one under the label
# (lumo_discover_tests), and a check that its parameterised cases have readable
# names and values. The cases have no time limit of their own: ctest's
# --timeout (the Makefile's) applies. Each run of the program has a temporary
# folder of its own (tests/support/private_temp_folder.cc).
function(lumo_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_temp_folder GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    LUMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${name} lumo_test_runner)
  lumo_discover_tests(${name} ${T_LABEL})
  add_test(NAME ${name}.ReadableParameterisedCases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_test_names.py
            $<TARGET_FILE:${name}>)
  set_tests_properties(${name}.ReadableParameterisedCases PROPERTIES LABELS ${T_LABEL}
    ENVIRONMENT "LUMO_DISPLAY=headless" FAIL_REGULAR_EXPRESSION "${LUMO_SANITIZER_REPORT}")
endfunction()
