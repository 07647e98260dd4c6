# Text: 10,000 labels through the drawing context against cairo with the same FreeType face.
# cairo is a benchmark-only dependency; without it this benchmark is not built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GORVA_TEXT_CAIRO QUIET IMPORTED_TARGET cairo)
endif()
find_package(Freetype)
find_package(Fontconfig)
if(GORVA_TEXT_CAIRO_FOUND AND Freetype_FOUND AND Fontconfig_FOUND)
  add_executable(render_text_bench text_bench.cpp)
  target_include_directories(render_text_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(render_text_bench PRIVATE gorva_render benchmark::benchmark
    PkgConfig::GORVA_TEXT_CAIRO Freetype::Freetype Fontconfig::Fontconfig)
else()
  message(STATUS "render_text_bench: cairo, FreeType or fontconfig missing; not built")
endif()
