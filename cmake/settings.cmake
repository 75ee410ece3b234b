# The fixed settings of the add-in and its tools, compiled into one generated header.
set(HOLLET_QUERY_HOST "hub.query.velquin.local" CACHE STRING "Host name of the resource query server (port 80)")
set(HOLLET_SHARE_HOST "share.velquin.local" CACHE STRING "Host of the share server's base URL")
set(HOLLET_LINK_TAG "5A51C0DE" CACHE STRING "Share link tag, 32 bits as 8 hex digits")
set(HOLLET_LINK_KEY "7F3A9C21E4B05D68" CACHE STRING "Share link key, 8 bytes as 16 hex digits")
set(HOLLET_HOST_ADDIN_IID "B8E8743A-ECE2-43F0-84DB-DF9090CF39B7" CACHE STRING "IID of the host's add-in interface")

# CMake's regular expressions have no {n}: check the digits and the length apart.
function(hollet_require_hex name digits)
  string(LENGTH "${${name}}" length)
  if(NOT "${${name}}" MATCHES "^[0-9A-Fa-f]+$" OR NOT length EQUAL ${digits})
    message(FATAL_ERROR "${name} must be ${digits} hexadecimal digits")
  endif()
endfunction()
hollet_require_hex(HOLLET_LINK_TAG 8)
hollet_require_hex(HOLLET_LINK_KEY 16)
string(REPLACE "-" "" iid_digits "${HOLLET_HOST_ADDIN_IID}")
string(REGEX MATCHALL "-" iid_dashes "${HOLLET_HOST_ADDIN_IID}")
list(LENGTH iid_dashes iid_dash_count)
hollet_require_hex(iid_digits 32)
if(NOT iid_dash_count EQUAL 4)
  message(FATAL_ERROR "HOLLET_HOST_ADDIN_IID must be a GUID without braces")
endif()

# The key as a C initialiser list: 0x7F, 0x3A, ...
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," HOLLET_LINK_KEY_BYTES "${HOLLET_LINK_KEY}")
string(REGEX REPLACE ",$" "" HOLLET_LINK_KEY_BYTES "${HOLLET_LINK_KEY_BYTES}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/hollet_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/hollet_settings.h @ONLY)
