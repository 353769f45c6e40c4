# Builds the Debian package from a configured build tree, checks what it holds and runs the
# Debian package checker on it: any error or warning fails.
# cmake -DBUILD_DIR=... -DPROGRAMS=a,b -DCOMPLETED=a,b -P CheckPackage.cmake
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "," ";" COMPLETED "${COMPLETED}")
set(out "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${out}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB debs "${out}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${out}, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
set(expected ./usr/share/applications/catdeck.desktop
    ./usr/share/icons/hicolor/128x128/apps/catdeck.png ./usr/share/doc/catdeck/copyright
    ./usr/share/doc/catdeck/changelog.gz)
foreach(program ${PROGRAMS})
  list(APPEND expected ./usr/bin/${program} ./usr/share/man/man1/${program}.1.gz)
endforeach()
foreach(program ${COMPLETED})
  list(APPEND expected ./usr/share/bash-completion/completions/${program})
endforeach()
foreach(file ${expected})
  string(REGEX MATCH " ${file}\n" found "${contents}")
  if(NOT found)
    message(FATAL_ERROR "${file} is missing from the package:\n${contents}")
  endif()
endforeach()
foreach(library libqt6widgets6 libqt6serialport6)
  string(FIND "${depends}" "${library}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()

# Informational tags are listed but do not fail; errors and warnings do.
execute_process(COMMAND lintian --info --fail-on error,warning ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
message(STATUS "lintian:\n${report}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${debs}")
endif()
message(STATUS "package ${debs} holds the programs, their manual pages and completions")
