cmake_minimum_required(VERSION 3.20)
# The add-in's fixed settings are cache variables of the build, each with a value.
load_cache(${BUILD_DIR} READ_WITH_PREFIX cached_
           HOLLET_QUERY_HOST HOLLET_SHARE_HOST HOLLET_LINK_TAG HOLLET_LINK_KEY HOLLET_HOST_ADDIN_IID)
foreach(name HOLLET_QUERY_HOST HOLLET_SHARE_HOST HOLLET_LINK_TAG HOLLET_LINK_KEY HOLLET_HOST_ADDIN_IID)
  if("${cached_${name}}" STREQUAL "")
    message(FATAL_ERROR "${name} is not a cache variable of ${BUILD_DIR}")
  endif()
  file(STRINGS ${BUILD_DIR}/generated/hollet_settings.h line REGEX "${cached_${name}}")
  if(NOT line)
    message(FATAL_ERROR "${name} (${cached_${name}}) is not in the generated settings header")
  endif()
endforeach()

# Hollet.dll is compiled in a sub-build of its own: with this tree's settings, not the defaults.
file(READ ${BUILD_DIR}/generated/hollet_settings.h here)
file(READ ${DLL_BUILD_DIR}/generated/hollet_settings.h there)
if(NOT here STREQUAL there)
  message(FATAL_ERROR "Hollet.dll's sub-build (${DLL_BUILD_DIR}) was configured with other settings")
endif()
