# The fixed settings of the add-in and its tools, compiled into one generated header.
set(HOLLET_QUERY_HOST "hub.query.velquin.local" CACHE STRING "Host name of the resource query server (port 80)")
set(HOLLET_SHARE_HOST "share.velquin.local" CACHE STRING "Host of the share server's base URL")
set(HOLLET_LINK_TAG "5A51C0DE" CACHE STRING "Share link tag, 32 bits as 8 hex digits")
set(HOLLET_LINK_KEY "7F3A9C21E4B05D68" CACHE STRING "Share link key, 8 bytes as 16 hex digits")
set(HOLLET_HOST_ADDIN_IID "B8E8743A-ECE2-43F0-84DB-DF9090CF39B7" CACHE STRING "IID of the host's add-in interface")
set(HOLLET_HOST_FOLDER "$PROGRAMFILES\\Velquin" CACHE STRING
    "The setup program's default folder: where the host is installed ($PROGRAMFILES is the 32-bit Program Files folder)")

# The release's version, four numbers: the add-in's version resource, the setup program's name and
# uninstall entry, and the tools' --version all take it from here.
set(HOLLET_VERSION 1.0.0.1)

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

if(NOT HOLLET_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "HOLLET_VERSION must be four numbers, as in 1.0.0.1")
endif()
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(part GREATER 65535)
    message(FATAL_ERROR "each number of HOLLET_VERSION must be at most 65535")
  endif()
endforeach()
string(REPLACE "." "," HOLLET_VERSION_COMMAS "${HOLLET_VERSION}")

# The folder goes into the setup script as a quoted text: a quote or a line break would end it.
if(HOLLET_HOST_FOLDER STREQUAL "" OR HOLLET_HOST_FOLDER MATCHES "[\"\r\n]")
  message(FATAL_ERROR "HOLLET_HOST_FOLDER must be a folder path without quotes or line breaks")
endif()

# The key as a C initialiser list: 0x7F, 0x3A, ...
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," HOLLET_LINK_KEY_BYTES "${HOLLET_LINK_KEY}")
string(REGEX REPLACE ",$" "" HOLLET_LINK_KEY_BYTES "${HOLLET_LINK_KEY_BYTES}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/hollet_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/hollet_settings.h @ONLY)
