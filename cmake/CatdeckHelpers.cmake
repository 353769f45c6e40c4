# Warnings for every target of this project; third-party headers are left alone.
function(catdeck_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(CATDECK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# catdeck_add_test(NAME [QT] [C] SOURCES ... LIBS ...)
# One test executable linked against the real library targets and registered with CTest.
# QT: the test brings its own main with a Qt application object (window and serial tests).
# C: a plain C test with its own main that reports through its exit status; no GoogleTest.
function(catdeck_add_test name)
  cmake_parse_arguments(ARG "QT;C" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_C)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${CATDECK_WERROR}>:-Werror>)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  else()
    catdeck_warnings(${name})
    target_link_libraries(${name} PRIVATE GTest::gtest $<$<NOT:$<BOOL:${ARG_QT}>>:GTest::gtest_main>)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endfunction()
