# The time stamp of everything that ships (Hollet.dll's headers, the files the setup program
# carries, the symbols archive's entry, the signatures): SOURCE_DATE_EPOCH when it is set, by default
# the last commit's time, so that one commit gives the same bytes wherever it is built. The sub-build
# of Hollet.dll is handed the main tree's value.
if(NOT DEFINED HOLLET_SOURCE_DATE_EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(HOLLET_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE HOLLET_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      # No history (a source archive): the earliest time a zip entry can carry, 1980-01-01.
      set(HOLLET_SOURCE_DATE_EPOCH 315532800)
      message(STATUS "No commit to take the time stamp from: SOURCE_DATE_EPOCH=${HOLLET_SOURCE_DATE_EPOCH}")
    endif()
  endif()
endif()
if(NOT HOLLET_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" OR HOLLET_SOURCE_DATE_EPOCH LESS 315532800)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, from 1980-01-01 on "
                      "(a zip entry cannot carry an earlier time): '${HOLLET_SOURCE_DATE_EPOCH}'")
endif()
# Rewritten only when the time stamp changes: the steps that write it into an output depend on it,
# so that a tree built before the last commit writes the new one.
set(HOLLET_SOURCE_DATE_FILE ${CMAKE_BINARY_DIR}/generated/source_date_epoch.txt)
file(CONFIGURE OUTPUT ${HOLLET_SOURCE_DATE_FILE} CONTENT "${HOLLET_SOURCE_DATE_EPOCH}\n")
