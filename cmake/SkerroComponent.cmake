# One static library per component of the agent. A component lists its own files and the
# components it depends on; scripts/check_includes.py reads these same calls and fails the build's
# tests when a file includes a header of a component that its own component does not depend on.
#
# skerro_component(<name>
#   [FILES <pattern>...]     file stems relative to the source root, with * (no /): "Scan/CScanJobDDB"
#                            takes Scan/CScanJobDDB.cpp and .h, "Scan/Brindle/*" what no component
#                            declared before took of that folder (a stem without * taken twice fails)
#   [REST_OF <folder>...]    every file of these folders that no component declared before took
#   [DEPENDS <target>...]    components (and outside libraries) whose headers this one's headers use
#   [PRIVATE <target>...])   outside libraries only its own files use (Xerces-C, SQLite, libcrypto)
#
# Components are declared in the order the build reads them (Base, Platform, Scan, Host), and a
# component that takes the rest of a folder comes after those that take files from it.
function(skerro_component name)
  cmake_parse_arguments(C "" "" "FILES;REST_OF;DEPENDS;PRIVATE" ${ARGN})
  get_property(claimed GLOBAL PROPERTY SKERRO_COMPONENT_SOURCES)
  set(sources)
  foreach(pattern ${C_FILES})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern}.cpp)
    foreach(source ${found})
      if(source IN_LIST claimed AND pattern MATCHES "\\*")
        continue()
      endif()
      if(source IN_LIST claimed)
        message(FATAL_ERROR "${source} is in two components (the second is ${name})")
      endif()
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  foreach(folder ${C_REST_OF})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source ${found})
      if(NOT source IN_LIST claimed AND NOT source IN_LIST sources)
        list(APPEND sources ${source})
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "component ${name} has no files")
  endif()
  set_property(GLOBAL APPEND PROPERTY SKERRO_COMPONENT_SOURCES ${sources})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${C_DEPENDS} PRIVATE ${C_PRIVATE})
endfunction()
