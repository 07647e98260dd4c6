// Writes a surface as a PNG file (libpng), so any render can be looked at. Formats 0 and 1
// become 8-bit RGBA (format 1 un-premultiplied), format 2 becomes 8-bit grey.
#pragma once

#include <string>
#include <vector>

#include "render/surface.h"

namespace korvel {

bool WritePng(const std::string& path, ISurfaceSource* surface);

// Reads an 8-bit RGBA or grey PNG as written above back into a surface of the given format
// (1 premultiplies). For tests comparing against committed images.
bool ReadPng(const std::string& path, PixelFormat format, object& surfaceOut);

}  // namespace korvel
