# Tests run under Wine in the build's own prefix; one process per suite.
set(HOLLET_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source (Debian's googletest package)")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)

set(HOLLET_TEST_ENVIRONMENT
    WINEPREFIX=${HOLLET_WINE_PREFIX} WINEDEBUG=-all WINEARCH=win32 LANG=C.UTF-8 LC_ALL=C.UTF-8
    # Queries of suites that do not name a server go to a loopback port where nothing listens.
    ZQ_QUERY_SERVER=127.0.0.1:9)

# A GoogleTest suite: hollet_gtest(NAME SOURCES... [LIBS libs...] [LABELS labels...])
function(hollet_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gtest)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HOLLET_TEST_ENVIRONMENT}"
                       LABELS "unit;${T_LABELS}" TIMEOUT 600)
endfunction()

# A script suite run by the host: hollet_script_test(NAME SCRIPT [ARGS...])
function(hollet_script_test name script)
  add_test(NAME ${name}
           COMMAND wine ${CMAKE_BINARY_DIR}/bin/hollet-host.exe ${script} ${ARGN}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${HOLLET_TEST_ENVIRONMENT}"
                       LABELS "script" TIMEOUT 600)
endfunction()

# gcc's shared libgcc for the target, of its win32 thread model (nothing beside it to load), as a
# host built with mingw-w64 gcc has it loaded: the suites that load Hollet.dll into such a host.
execute_process(COMMAND i686-w64-mingw32-gcc-win32 -print-file-name=libgcc_s_dw2-1.dll
                OUTPUT_VARIABLE shared_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT IS_ABSOLUTE "${shared_libgcc}" OR NOT EXISTS "${shared_libgcc}")
  message(FATAL_ERROR "no libgcc_s_dw2-1.dll of i686-w64-mingw32-gcc-win32 (package gcc-mingw-w64-i686-win32-runtime)")
endif()
string(REPLACE "/" "\\" HOLLET_SHARED_LIBGCC "Z:${shared_libgcc}")
