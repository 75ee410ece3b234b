# tests/stack_guard's probes, built in Hollet.dll's own tree so that they are compiled and linked as
# the add-in is (cmake/dll_image.cmake), with the add-in's canary and failure paths:
# guard_probe.dll, and guard_probe_legacy.dll, the same on a system without a fail-fast, whose
# import slots legacy_system.c defines. Definitions come first, ahead of every object that uses
# them: the slots, then the add-in's objects that stand in for the C++ runtime's (pure_call.c).
set(sources ${PROJECT_SOURCE_DIR}/addin/stack_guard.c ${PROJECT_SOURCE_DIR}/addin/pure_call.c
            ${PROJECT_SOURCE_DIR}/addin/fail_fast.c ${CMAKE_CURRENT_LIST_DIR}/guard_probe.c
            ${CMAKE_CURRENT_LIST_DIR}/pure_call_probe.cpp)
add_library(guard_probe SHARED ${sources})
add_library(guard_probe_legacy SHARED ${CMAKE_CURRENT_LIST_DIR}/legacy_system.c ${sources})
foreach(probe guard_probe guard_probe_legacy)
  target_include_directories(${probe} PRIVATE ${PROJECT_SOURCE_DIR}/addin)
  set_target_properties(${probe} PROPERTIES PREFIX "")
  hollet_link_libstdcxx(${probe})
endforeach()
