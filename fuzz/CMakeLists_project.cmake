# libFuzzer targets for the project file and the two clipboard records.
foreach(kind PROJECT PARSER_RECORD FOLDER_RECORD)
  string(TOLOWER ${kind} name)
  add_executable(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/project_fuzz.cpp)
  target_compile_definitions(${name}_fuzz PRIVATE GORVA_FUZZ_${kind})
  target_link_libraries(${name}_fuzz PRIVATE gorva_project)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()

# The pattern reader of lint.
add_executable(pattern_shape_fuzz ${CMAKE_CURRENT_LIST_DIR}/pattern_shape_fuzz.cpp)
target_link_libraries(pattern_shape_fuzz PRIVATE gorva_project)
target_link_options(pattern_shape_fuzz PRIVATE -fsanitize=fuzzer)
