# Builds the Debian package from a configured build tree, checks what it holds and runs the
# Debian package checker on it: any error or warning fails. Where systemd is installed, its
# checker reads the package's user unit too: any complaint fails.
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
set(unit usr/lib/systemd/user/catdeck-hub.service)
set(expected ./usr/share/applications/catdeck.desktop
    ./usr/share/icons/hicolor/128x128/apps/catdeck.png ./usr/share/doc/catdeck/copyright
    ./usr/share/doc/catdeck/changelog.gz ./${unit})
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
foreach(library libqt6widgets6 libqt6serialport6 libqt6network6)
  string(FIND "${depends}" "${library}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()

# The unit as the user's service manager reads it. Its program and its manual page are the
# package's own, unpacked here: the program by its path in the package, the page through
# MANPATH. systemd-analyze ends with 0 after most complaints, so any output fails.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  set(root "${out}/root")
  execute_process(COMMAND dpkg-deb -x ${debs} "${root}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${debs}")
  endif()
  file(READ "${root}/${unit}" text)
  string(REGEX MATCH "\nExecStart=([^ \n]+)" found "${text}")
  set(program "${CMAKE_MATCH_1}")
  if(NOT program MATCHES "^(/usr/bin/)?catdeck-hub$")
    message(FATAL_ERROR "${unit} does not start the package's catdeck-hub: '${program}'")
  endif()
  string(REPLACE "\nExecStart=${program} " "\nExecStart=${root}/usr/bin/catdeck-hub " text
                 "${text}")
  file(WRITE "${out}/verify/catdeck-hub.service" "${text}")
  file(MAKE_DIRECTORY "${out}/runtime")
  file(CHMOD "${out}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${out}/runtime
                          MANPATH=${root}/usr/share/man
                          ${SYSTEMD_ANALYZE} verify --user "${out}/verify/catdeck-hub.service"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(NOT rc EQUAL 0 OR NOT report STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify --user finds fault with ${unit}:\n${report}")
  endif()
  message(STATUS "systemd-analyze verify --user accepts ${unit}")
else()
  message(STATUS "systemd-analyze is not installed: ${unit} not verified")
endif()

# Informational tags are listed but do not fail; errors and warnings do.
execute_process(COMMAND lintian --info --fail-on error,warning ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
message(STATUS "lintian:\n${report}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${debs}")
endif()
message(STATUS "package ${debs} holds the programs, their manual pages and completions")
