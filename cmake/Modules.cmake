# Helpers shared by every module's CMakeLists.txt.

# HALVANE_MODULES: an optional list of module folders (e.g. "platform/com;host/config")
# to configure instead of the whole tree, for working on a few modules at a time.
set(HALVANE_MODULES "" CACHE STRING "Module folders to build (empty: all)")

function(_module_selected rel out)
  if(NOT HALVANE_MODULES)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(m IN LISTS HALVANE_MODULES)
    string(FIND "${m}/" "${rel}/" at_parent)
    string(FIND "${rel}/" "${m}/" at_child)
    if(at_parent EQUAL 0 OR at_child EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds every direct sub-folder of the calling folder that has a CMakeLists.txt,
# so that a new module is one new folder and nothing else.
function(add_module_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      _module_selected(${rel} selected)
      if(selected)
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# add_unit_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS gui ...] [TIMEOUT s])
# One GoogleTest executable, its cases registered with CTest one by one.
function(add_unit_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Desktop tests start their own X server and session bus; the accessibility bus
  # they would otherwise wait for at every window only slows them down.
  set(env "")
  if("gui" IN_LIST T_LABELS)
    set(env "NO_AT_BRIDGE=1;GTK_A11Y=none")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark executable; CTest runs
# it once with a short minimum time under the "benchmark" label.
function(add_bench name)
  if(NOT HALVANE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.01 ${B_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS benchmark TIMEOUT 600)
endfunction()
