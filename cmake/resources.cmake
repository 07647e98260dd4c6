# Resources compiled into a program.
#
# gorva_add_resources(<target> DIR <dir> FUNCTION <qualified C++ function name>)
# makes a static library <target> whose generated source defines
#     const korvel::ResourceModule* <function>();
# answering a table of every file <dir>/<TYPE>/<NAME>.<ext> as {TYPE, NAME, bytes} (except
# <dir>/desktop/, the files installed for the desktop). The table
# is regenerated whenever a file under <dir> changes or is added (the glob is re-checked at
# build time).
set(GORVA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resources.cmake)

function(gorva_add_resources target)
  cmake_parse_arguments(ARG "" "DIR;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_DIR}/*/*")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_DIR} -DOUT=${out} -DFUNCTION=${ARG_FUNCTION}
            -P ${GORVA_EMBED_SCRIPT}
    DEPENDS ${files} ${GORVA_EMBED_SCRIPT}
    COMMENT "Embedding resources of ${ARG_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC gorva_base)
endfunction()
