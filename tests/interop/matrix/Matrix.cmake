# The interoperability matrix of docs/interop.md: one column per module,
# each written by interop_matrix on a fresh token through the recording
# module, then matrix.document puts them together between the markers of
# docs/interop.md and fails when the committed page differs.
vexa_add_loadable(vexa_recording_module FILE_NAME ${VEXA_PKCS11_MODULE_FILE}
  DIRECTORY ${CMAKE_BINARY_DIR}/recording SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_module.cpp)
target_include_directories(vexa_recording_module PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vexa_recording_module PRIVATE ${CMAKE_DL_LIBS})

add_executable(interop_matrix
  ${CMAKE_CURRENT_LIST_DIR}/interop_matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrix_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fresh_token.cpp
  ${PROJECT_SOURCE_DIR}/tests/keys/openssl_rsa.cpp)
target_include_directories(interop_matrix PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_SOURCE_DIR}/tests/keys)
target_link_libraries(interop_matrix PRIVATE vexa_tk_dll vexa_warnings OpenSSL::Crypto)
add_dependencies(interop_matrix vexa_recording_module vexa_softtoken vexa_personalisation)
add_custom_command(TARGET interop_matrix POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vexa_personalisation>
          ${CMAKE_BINARY_DIR}/recording/${VEXA_PERSONALISATION_FILE}
  VERBATIM)

set(VEXA_MATRIX_DIR ${CMAKE_BINARY_DIR}/interop-matrix)
set(VEXA_MATRIX_COLUMNS "")

# vexa_add_matrix_column(name TITLE title MODULE module REAL path [STRICT]
#                        [ARGS ...] [PROPERTIES ...]): the test matrix.<name>,
# the column of module `module` answered by the module at `path`.
function(vexa_add_matrix_column name)
  cmake_parse_arguments(ARG "STRICT" "TITLE;MODULE;REAL" "ARGS;PROPERTIES" ${ARGN})
  add_test(NAME matrix.${name}
    COMMAND interop_matrix --module=${ARG_MODULE} --journal=${VEXA_MATRIX_DIR}/${name}.journal
            --out=${VEXA_MATRIX_DIR}/${name}.column ${ARG_ARGS})
  set(environment "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/recording" "VEXA_RECORDED_MODULE=${ARG_REAL}")
  if(ARG_STRICT)
    list(APPEND environment "VEXA_SOFTTOKEN_STRICT=1")
  endif()
  file(MAKE_DIRECTORY ${VEXA_MATRIX_DIR})
  set_tests_properties(matrix.${name} PROPERTIES ENVIRONMENT "${environment}"
    LABELS interop FIXTURES_SETUP interop_matrix ${ARG_PROPERTIES})
  set(VEXA_MATRIX_COLUMNS ${VEXA_MATRIX_COLUMNS} "${name}=${ARG_TITLE}" PARENT_SCOPE)
endfunction()

# vexa_add_matrix_document(): the test matrix.document, over the columns
# added so far.
function(vexa_add_matrix_document)
  string(JOIN "|" columns ${VEXA_MATRIX_COLUMNS})
  add_test(NAME matrix.document
    COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/docs/interop.md
            -DDIR=${VEXA_MATRIX_DIR} "-DCOLUMNS=${columns}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/document.cmake)
  set_tests_properties(matrix.document PROPERTIES
    LABELS interop FIXTURES_REQUIRED interop_matrix)
endfunction()
