# Hollet.dll in the main tree. The code here is compiled with the posix thread model for the test
# executables, which link the add-in's folders as libraries; objects of one thread model must not
# meet the other's C++ runtime, so Hollet.dll is built by a sub-build of this same project with the
# win32 model (HOLLET_DLL_TREE, cmake/dll_image.cmake), by clang and lld for its PDB, from the
# same addin/CMakeLists.txt. The DLL and its PDB are copied to bin/, where every suite, the setup
# program and scripts/share take them, and the imported target Hollet stands for the DLL here
# ($<TARGET_FILE:Hollet>, add_dependencies).
include(ExternalProject)
set(HOLLET_DLL_SUB_BUILD ${CMAKE_BINARY_DIR}/hollet_dll)

# The settings and folders the add-in's code is compiled with; the sub-build takes this tree's.
set(HOLLET_DLL_FORWARDED
    HOLLET_QUERY_HOST HOLLET_SHARE_HOST HOLLET_LINK_TAG HOLLET_LINK_KEY HOLLET_HOST_ADDIN_IID
    HOLLET_LUA_SOURCE HOLLET_HEADER_ONLY_INCLUDE HOLLET_WIDL_INCLUDE HOLLET_WIDL_LIBRARY)

# hollet_dll_from_sub_build(GENERATED files...): the imported target Hollet; building it builds the
# sub-build and the files named, generated in this tree (the header, type library and resource
# script that the host and the suites compile with).
function(hollet_dll_from_sub_build)
  cmake_parse_arguments(D "" "" "GENERATED" ${ARGN})
  set(tree ${HOLLET_DLL_SUB_BUILD})
  set(dll ${CMAKE_BINARY_DIR}/bin/Hollet.dll)
  set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-clang-mingw-i686-win32.cmake)
  # A configured sub-build keeps the compilers it first found: when the toolchain file is another
  # one, or has changed, the sub-build starts afresh instead of failing on its old compilers.
  file(SHA256 ${toolchain} toolchain_hash)
  set(toolchain_stamp ${tree}-toolchain.txt)
  if(EXISTS ${toolchain_stamp})
    file(READ ${toolchain_stamp} built_with)
  else()
    set(built_with "")
  endif()
  if(NOT built_with STREQUAL "${toolchain} ${toolchain_hash}")
    file(REMOVE_RECURSE ${tree} ${tree}-stamp ${tree}-tmp)
    file(WRITE ${toolchain_stamp} "${toolchain} ${toolchain_hash}")
  endif()
  set(cache_args
      -DHOLLET_DLL_TREE:BOOL=ON
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain}
      -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
      -DCMAKE_C_FLAGS:STRING=${CMAKE_C_FLAGS}
      -DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}
      -DHOLLET_SOURCE_DATE_EPOCH:STRING=${HOLLET_SOURCE_DATE_EPOCH})
  foreach(name IN LISTS HOLLET_DLL_FORWARDED)
    list(APPEND cache_args -D${name}:STRING=${${name}})
  endforeach()
  ExternalProject_Add(hollet_dll
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tree}
    STAMP_DIR ${tree}-stamp
    TMP_DIR ${tree}-tmp
    CMAKE_CACHE_ARGS ${cache_args}
    # Always asked: the sub-build itself knows whether a source changed.
    BUILD_ALWAYS TRUE
    # guard_probe.dll, guard_probe_legacy.dll: the stack protector suite's probes (tests/stack_guard).
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tree}/bin/Hollet.dll ${tree}/bin/Hollet.pdb
                    ${tree}/bin/guard_probe.dll ${tree}/bin/guard_probe_legacy.dll ${CMAKE_BINARY_DIR}/bin
    BUILD_BYPRODUCTS ${dll} ${CMAKE_BINARY_DIR}/bin/Hollet.pdb ${CMAKE_BINARY_DIR}/bin/guard_probe.dll
                     ${CMAKE_BINARY_DIR}/bin/guard_probe_legacy.dll)
  add_custom_target(hollet_dll_generated DEPENDS ${D_GENERATED})
  add_library(Hollet UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Hollet PROPERTIES IMPORTED_LOCATION ${dll})
  add_dependencies(Hollet hollet_dll hollet_dll_generated)
endfunction()
