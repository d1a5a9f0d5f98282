# vexa_add_loadable(target FILE_NAME name DIRECTORY dir SOURCES ...)
# Builds a loadable library under a fixed file name (for example the vendor
# module name "norvalep11v211.dll") in the given output folder.
function(vexa_add_loadable target)
  cmake_parse_arguments(ARG "" "FILE_NAME;DIRECTORY" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  get_filename_component(stem ${ARG_FILE_NAME} NAME_WLE)
  get_filename_component(ext ${ARG_FILE_NAME} LAST_EXT)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_DIRECTORY})
  target_link_libraries(${target} PRIVATE vexa_warnings)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
