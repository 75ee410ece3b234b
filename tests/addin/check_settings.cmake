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
