# guard_probe.dll: tests/stack_guard's guarded functions, built in Hollet.dll's own tree so that
# they are compiled and linked as the add-in is (cmake/dll_image.cmake).
add_library(guard_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/guard_probe.c ${PROJECT_SOURCE_DIR}/addin/stack_guard.c)
target_include_directories(guard_probe PRIVATE ${PROJECT_SOURCE_DIR}/addin)
set_target_properties(guard_probe PROPERTIES PREFIX "")
