# libFuzzer target for the render pipelines (included from fuzz/CMakeLists.txt).
add_executable(render_fuzz ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp)
target_link_libraries(render_fuzz PRIVATE gorva_render gorva_test_pixels)
target_link_options(render_fuzz PRIVATE -fsanitize=fuzzer)
