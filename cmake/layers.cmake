# The add-in's folders, lowest first. Each folder is one static library, hollet_<folder> (a slash
# becomes an underscore), and uses only the folders before it here. The top-level CMakeLists.txt
# adds them in this order, hollet_layer() refuses a library that links a folder not below its own,
# and the `layering` test (cmake/check_layering.py) holds every #include to the same order.
set(HOLLET_LAYERS com content query/win32 query/sim_class query ui script addin)

# Declarations of the host's own libraries, which every folder and the host's stand-ins may
# include. The generated headers (host_interfaces.h, Hollet.h, hollet_settings.h) are shared too.
set(HOLLET_SHARED_HEADERS host/runtime/runtime_api.h)

# The library of an add-in folder.
function(hollet_layer_target folder out)
  string(REPLACE "/" "_" name "hollet_${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The current folder's library:
#   hollet_layer(SOURCES files... [USES folders...] [LINK libraries...])
# USES names the add-in folders whose libraries it links, each below this one in HOLLET_LAYERS;
# LINK names anything else it links (system libraries, the host's runtime and interfaces).
function(hollet_layer)
  cmake_parse_arguments(L "" "" "SOURCES;USES;LINK" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(FIND HOLLET_LAYERS ${folder} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "${folder} is not an add-in folder of HOLLET_LAYERS (cmake/layers.cmake)")
  endif()
  hollet_layer_target(${folder} target)
  add_library(${target} STATIC ${L_SOURCES})
  foreach(used IN LISTS L_USES)
    list(FIND HOLLET_LAYERS ${used} position)
    if(position EQUAL -1 OR NOT position LESS own)
      message(FATAL_ERROR "${folder} may not use ${used}: it is not below ${folder} in HOLLET_LAYERS")
    endif()
    hollet_layer_target(${used} used_target)
    target_link_libraries(${target} PUBLIC ${used_target})
  endforeach()
  target_link_libraries(${target} PUBLIC ${L_LINK})
endfunction()
