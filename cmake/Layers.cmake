# The host's layers, bottom to top, written once. Each folder under src/ is a
# static library that links only the folders named after USES (and, through
# them, whatever those use). The layering test reads the same table and fails
# on any #include that crosses to a folder outside it.
#
# velmor_layer(FOLDER USES dep... PUBLIC_LIBS ... PRIVATE_LIBS ...)
function(velmor_layer folder)
  cmake_parse_arguments(ARG "" "" "USES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  velmor_layer_target(lib ${folder})
  set(deps "")
  foreach(dep IN LISTS ARG_USES)
    velmor_layer_target(dep_lib ${dep})
    list(APPEND deps ${dep_lib})
  endforeach()
  velmor_library(${lib} src/${folder} PUBLIC_LIBS ${deps} ${ARG_PUBLIC_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
  # The include check cannot see a call whose declaration sits low and whose
  # definition sits high; linking the whole layer alone does.
  if(VELMOR_BUILD_TESTS)
    add_executable(${lib}_links ${CMAKE_SOURCE_DIR}/cmake/LayerLinks.cpp)
    target_link_libraries(${lib}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    set_target_properties(${lib}_links PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer-links)
  endif()
  string(REPLACE ";" "," uses "${ARG_USES}")
  set_property(GLOBAL APPEND PROPERTY VELMOR_LAYER_TABLE "${folder}=${uses}")
endfunction()

# src/lua/bind -> velmor_lua_bind
function(velmor_layer_target out folder)
  string(REPLACE "/" "_" name "velmor_${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Writes the table for the layering test: one "folder=dep,dep" line each.
function(velmor_write_layer_table file)
  get_property(table GLOBAL PROPERTY VELMOR_LAYER_TABLE)
  string(REPLACE ";" "\n" text "${table}")
  file(WRITE ${file} "${text}\n")
endfunction()
