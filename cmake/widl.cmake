# Rules for widl, the IDL compiler of mingw-w64-tools. The standard IDL files come from Wine's
# headers, stdole2.tlb from Wine's 32-bit library folder.
find_program(HOLLET_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
set(HOLLET_WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "Folder with Wine's standard IDL files")
set(HOLLET_WIDL_LIBRARY /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "Folder with stdole2.tlb")

# <name>.h and <name>_i.c in the generated folder from idl.
function(hollet_widl_header idl name)
  set(out ${CMAKE_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${out}/${name}.h ${out}/${name}_i.c
    COMMAND ${HOLLET_WIDL} --win32 -I ${HOLLET_WIDL_INCLUDE} -I ${out} -h -o ${out}/${name}.h ${idl}
    COMMAND ${HOLLET_WIDL} --win32 -I ${HOLLET_WIDL_INCLUDE} -I ${out} -u -o ${out}/${name}_i.c ${idl}
    DEPENDS ${idl}
    VERBATIM)
endfunction()

# <name>.tlb, <name>.h and <name>_i.c from an IDL file with a library block. The IDL source is
# UTF-8; its help strings go into the type library in code page 936. The type library names the
# time it was made: SOURCE_DATE_EPOCH's (cmake/source_date.cmake), not the build's.
function(hollet_widl_typelib idl name)
  set(out ${CMAKE_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${out}/${name}.tlb ${out}/${name}.h ${out}/${name}_i.c
    COMMAND iconv -f UTF-8 -t CP936 -o ${out}/${name}.936.idl ${idl}
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC WIDL_TIME_OVERRIDE=${HOLLET_SOURCE_DATE_EPOCH}
            SOURCE_DATE_EPOCH=${HOLLET_SOURCE_DATE_EPOCH} ${HOLLET_WIDL} --win32 -I ${HOLLET_WIDL_INCLUDE} -I ${out} -I ${CMAKE_CURRENT_SOURCE_DIR}
            -L ${HOLLET_WIDL_LIBRARY} -t -o ${out}/${name}.tlb ${out}/${name}.936.idl
    COMMAND ${HOLLET_WIDL} --win32 -I ${HOLLET_WIDL_INCLUDE} -I ${out} -I ${CMAKE_CURRENT_SOURCE_DIR}
            -h -o ${out}/${name}.h ${idl}
    COMMAND ${HOLLET_WIDL} --win32 -I ${HOLLET_WIDL_INCLUDE} -I ${out} -I ${CMAKE_CURRENT_SOURCE_DIR}
            -u -o ${out}/${name}_i.c ${idl}
    DEPENDS ${idl} ${HOLLET_SOURCE_DATE_FILE}
    VERBATIM)
endfunction()
