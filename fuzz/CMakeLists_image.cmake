# libFuzzer targets for the image loaders and their dispatcher.
foreach(kind BMP PNG PSD IMAGE)
  string(TOLOWER ${kind} name)
  add_executable(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/image_fuzz.cpp)
  target_compile_definitions(${name}_fuzz PRIVATE GORVA_FUZZ_${kind})
  target_link_libraries(${name}_fuzz PRIVATE gorva_render)
  target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
