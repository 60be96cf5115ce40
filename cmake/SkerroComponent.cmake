# One static library per component of the agent. A component lists its own files by name and the
# components it depends on; scripts/check_includes.py reads these same calls and fails the build's
# tests when a file includes a header of a component that its own component does not depend on.
#
# skerro_component(<name>
#   FILES <stem>...          file stems relative to the source root: "Scan/CScanJobDDB" takes
#                            Scan/CScanJobDDB.cpp and Scan/CScanJobDDB.h; a header without a source
#                            is named the same way. Every file is named: a new file joins the
#                            component a person adds it to, never one its name or folder matches
#                            (no patterns), and a stem belongs to one component only.
#   [DEPENDS <target>...]    components (and outside libraries) whose headers this one's headers use
#   [PRIVATE <target>...])   outside libraries only its own files use (Xerces-C, SQLite, libcrypto)
#
# skerro_check_component_files(), called once every component is declared, stops the configuration
# when a file of the component folders (Base/, Platform/ but for the plug-ins, Scan/) is in none.
set(SKERRO_COMPONENT_FOLDERS Base Platform Scan)
set(SKERRO_COMPONENT_SUFFIXES cpp h hpp)

function(skerro_component name)
  if("REST_OF" IN_LIST ARGN)
    message(FATAL_ERROR "skerro_component(${name}): REST_OF is gone; list the component's FILES by name")
  endif()
  cmake_parse_arguments(C "" "" "FILES;DEPENDS;PRIVATE" ${ARGN})
  if(C_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "skerro_component(${name}): unexpected ${C_UNPARSED_ARGUMENTS}")
  endif()
  set(sources)
  foreach(stem ${C_FILES})
    if(stem MATCHES "[*?]")
      message(FATAL_ERROR "skerro_component(${name}): \"${stem}\" is a pattern; list the files by name")
    endif()
    get_property(other GLOBAL PROPERTY "SKERRO_STEM_${stem}")
    if(other STREQUAL name)
      message(FATAL_ERROR "skerro_component(${name}): ${stem} is named twice")
    elseif(other)
      message(FATAL_ERROR "${stem} is in two components: ${other} and ${name}")
    endif()
    set(found FALSE)
    foreach(suffix ${SKERRO_COMPONENT_SUFFIXES})
      if(EXISTS ${CMAKE_SOURCE_DIR}/${stem}.${suffix})
        set(found TRUE)
        if(suffix STREQUAL "cpp")
          list(APPEND sources ${CMAKE_SOURCE_DIR}/${stem}.cpp)
        endif()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "skerro_component(${name}): ${stem} names no file (.cpp, .h or .hpp)")
    endif()
    set_property(GLOBAL PROPERTY "SKERRO_STEM_${stem}" ${name})
  endforeach()
  if(NOT sources)
    # Headers alone: a component whose users take its headers and what those need.
    if(C_PRIVATE)
      message(FATAL_ERROR "component ${name} has no source files to link ${C_PRIVATE} into")
    endif()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${C_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${C_DEPENDS} PRIVATE ${C_PRIVATE})
endfunction()

function(skerro_check_component_files)
  set(patterns)
  foreach(folder ${SKERRO_COMPONENT_FOLDERS})
    foreach(suffix ${SKERRO_COMPONENT_SUFFIXES})
      list(APPEND patterns ${CMAKE_SOURCE_DIR}/${folder}/*.${suffix})
    endforeach()
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${patterns})
  list(SORT found)
  set(unplaced)
  foreach(path ${found})
    if(path MATCHES "^Platform/Loadable/")
      continue()  # the plug-ins are built apart (Platform/Loadable/CMakeLists.txt)
    endif()
    string(REGEX REPLACE "\\.[a-z]+$" "" stem ${path})
    get_property(owner GLOBAL PROPERTY "SKERRO_STEM_${stem}")
    if(NOT owner)
      string(APPEND unplaced "\n  ${path}")
    endif()
  endforeach()
  if(unplaced)
    message(FATAL_ERROR "These files belong to no component: add each one's stem to the FILES of the "
                        "component it belongs to (Base/, Platform/, Scan/ or Host/CMakeLists.txt):${unplaced}")
  endif()
endfunction()
