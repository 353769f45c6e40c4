# Warnings for every target of this project; third-party headers are left alone.
function(catdeck_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(CATDECK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# catdeck_add_library(NAME SOURCES ... [PUBLIC libs ...] [PRIVATE libs ...])
# A static library catdeck_NAME with its alias catdeck::NAME. Every library includes from the
# project root, so a header is always named by its folder: #include "serial/port.hpp".
function(catdeck_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(catdeck_${name} STATIC ${ARG_SOURCES})
  add_library(catdeck::${name} ALIAS catdeck_${name})
  target_include_directories(catdeck_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(catdeck_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  catdeck_warnings(catdeck_${name})
endfunction()

# catdeck_add_program(NAME SOURCES ... LIBS ...)
# An installed program; it knows the project's version through catdeck/version.hpp.
function(catdeck_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE catdeck::version ${ARG_LIBS})
  catdeck_warnings(${name})
endfunction()

# catdeck_add_test(NAME [QT|WIDGETS] [C] SOURCES ... LIBS ...)
# One test executable linked against the real library targets and registered with CTest.
# QT / WIDGETS: GoogleTest's main with a Qt core or widgets application object.
# C: a plain C test with its own main that reports through its exit status; no GoogleTest.
function(catdeck_add_test name)
  cmake_parse_arguments(ARG "QT;WIDGETS;C" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_C)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${CATDECK_WERROR}>:-Werror>)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  else()
    catdeck_warnings(${name})
    if(ARG_WIDGETS)
      target_link_libraries(${name} PRIVATE catdeck_test_widgets_main)
    elseif(ARG_QT)
      target_link_libraries(${name} PRIVATE catdeck_test_qt_main)
    else()
      target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endfunction()
