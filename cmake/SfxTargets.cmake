# Small helpers so every directory declares its targets the same way.

# sfx_target_warnings(TARGET [FOLDER folder]): the project's warnings for a target of ours, with
# the strict set when its folder is in SFX_STRICT_FOLDERS or below one of them. The folder is the
# one that declares the target, or FOLDER (relative to the root) for a target that compiles
# another folder's sources: those follow their own folder's warnings.
function(sfx_target_warnings target)
  cmake_parse_arguments(A "" "FOLDER" "" ${ARGN})
  if(A_FOLDER)
    set(folder ${A_FOLDER})
  else()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${dir})
  endif()
  set(options ${SFX_WARNINGS})
  foreach(strict ${SFX_STRICT_FOLDERS})
    string(FIND "${folder}/" "${strict}/" at)
    if(at EQUAL 0)
      list(APPEND options ${SFX_STRICT_WARNINGS})
      break()
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE ${options})
endfunction()

# sfx_library(NAME SOURCES ... [DEPS ...]): a static library with the project's warnings,
# included from the repository root ("io/gen_file.h").
function(sfx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  sfx_target_warnings(${name})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# sfx_unit_test(NAME SOURCES ... [DEPS ...] [TIMEOUT s]): a GoogleTest executable whose cases
# ctest runs one by one (NAME.Suite.Case, each its own process), so that a failure names its case
# and a retry reruns that case alone. In the Windows build ctest runs them under Wine (the
# toolchain's emulator).
#
# The whole program stays registered as the test NAME, labelled whole_program, which the presets
# leave out: the folder sets its properties there as on any test (a lock, labels, environment),
# and its cases get them when they are registered at the end of the folder.
function(sfx_unit_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  sfx_target_warnings(${name})
  target_compile_definitions(${name} PRIVATE SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  # A deferred call reads its variables when it runs: the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _sfx_register_gtest_cases [[${name}]])")
endfunction()

# What ctest runs for one test program before it runs tests: lists the program's cases (again
# only when the program is newer than the list) and adds each as a test with the program's
# properties. A program that does not list its cases runs whole, as NAME.all_cases, so that a
# failed listing never passes for an empty suite.
set(_SFX_GTEST_CASES_TEMPLATE [==[
set(_sfx_exe [[$<TARGET_FILE:@name@>]])
set(_sfx_list [[@list@]])
if(EXISTS "${_sfx_exe}" AND (NOT EXISTS "${_sfx_list}" OR
   NOT "${_sfx_list}" IS_NEWER_THAN "${_sfx_exe}" OR
   NOT "${_sfx_list}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"))
  file(REMOVE "${_sfx_list}")
  execute_process(COMMAND @executor@ "${_sfx_exe}" --gtest_list_tests
                  OUTPUT_VARIABLE _sfx_out RESULT_VARIABLE _sfx_rc TIMEOUT 120)
  # Names are identifiers, "/" and digits; what follows "#" (a parameter's value) is dropped
  # before the text is split into lines. Wine ends lines with CR LF.
  string(REGEX REPLACE "[ \t]*#[^\n]*" "" _sfx_out "${_sfx_out}")
  string(REPLACE "\r" "" _sfx_out "${_sfx_out}")
  string(REPLACE ";" "" _sfx_out "${_sfx_out}")
  string(REPLACE "\n" ";" _sfx_lines "${_sfx_out}")
  set(_sfx_cases)
  set(_sfx_suite)
  foreach(_sfx_line IN LISTS _sfx_lines)
    if(_sfx_line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(_sfx_suite "${CMAKE_MATCH_1}")
    elseif(_sfx_line MATCHES "^  ([A-Za-z0-9_/]+)$" AND _sfx_suite)
      set(_sfx_case "${_sfx_suite}.${CMAKE_MATCH_1}")
      if(NOT _sfx_case MATCHES "(^|[./])DISABLED_")
        list(APPEND _sfx_cases "${_sfx_case}")
      endif()
    endif()
  endforeach()
  if(_sfx_rc EQUAL 0 AND _sfx_cases)
    string(REPLACE ";" "\n" _sfx_cases "${_sfx_cases}")
    file(WRITE "${_sfx_list}" "${_sfx_cases}\n")
  endif()
endif()
if(EXISTS "${_sfx_list}")
  file(STRINGS "${_sfx_list}" _sfx_cases)
  foreach(_sfx_case IN LISTS _sfx_cases)
    add_test("@name@.${_sfx_case}" @executor@ "${_sfx_exe}" --gtest_filter=${_sfx_case}
             --gtest_brief=1)
    set_tests_properties("@name@.${_sfx_case}" PROPERTIES @properties@
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
else()
  add_test("@name@.all_cases" @executor@ "${_sfx_exe}" --gtest_brief=1)
  set_tests_properties("@name@.all_cases" PROPERTIES @properties@)
endif()
]==])

function(_sfx_register_gtest_cases name)
  set(properties)
  foreach(property TIMEOUT LABELS RESOURCE_LOCK ENVIRONMENT RUN_SERIAL PROCESSORS)
    get_test_property(${name} ${property} value)
    if(NOT "${value}" STREQUAL "NOTFOUND")
      string(APPEND properties " ${property} [==[${value}]==]")
    endif()
  endforeach()
  get_test_property(${name} LABELS labels)
  if("${labels}" STREQUAL "NOTFOUND")
    set(labels)
  endif()
  list(APPEND labels whole_program)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")

  set(executor)
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  if(emulator)
    foreach(part ${emulator})
      string(APPEND executor " [==[${part}]==]")
    endforeach()
  endif()
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.txt)
  string(CONFIGURE "${_SFX_GTEST_CASES_TEMPLATE}" content @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
endfunction()

# Adds every direct subdirectory of `parent` that has a CMakeLists.txt: those named after FIRST
# in that order (they define what the others use), then the rest in name order.
function(sfx_add_subdirectories_of parent)
  cmake_parse_arguments(A "" "" "FIRST" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${parent} ${parent}/*)
  list(SORT children)
  if(A_FIRST)
    list(REMOVE_ITEM children ${A_FIRST})
    list(PREPEND children ${A_FIRST})
  endif()
  foreach(child ${children})
    if(EXISTS ${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# sfx_fuzz_target(NAME SOURCES ... [DEPS ...]): a libFuzzer executable (clang, SFX_FUZZ=ON).
function(sfx_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  sfx_target_warnings(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# sfx_benchmark(NAME SOURCES ... [DEPS ...]): a Google Benchmark (or plain) program.
function(sfx_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  sfx_target_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()
