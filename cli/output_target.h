// What gorva-run checks and does about the files it writes (the XML, the trace, the compiled
// parser file), apart from the conversion itself.
//
// Outputs are written with korvel::OutputFile: a device or FIFO in place, a symbolic link's
// target replaced, a regular file replaced atomically with its mode (and, as root, owner)
// kept, an unwritable file refused. Before anything runs, every output is compared with every
// input by device and inode, so that no spelling of a path (a hard link, a symbolic link, a
// relative path) can make the command overwrite its own source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gorva_run {

// The files a command line reads: the converter and the inputs ("-" is standard input, which
// may be a redirected file).
struct InputFiles {
    std::string converter;
    std::vector<std::string> inputs;
};

// The first output that is the same file as one of the inputs, as a message
// ("OUT: is the same file as the input IN; refusing to overwrite it"); empty when none is.
// Outputs that do not exist yet, and inputs that cannot be examined, clash with nothing.
std::string SameFileClash(const std::vector<std::string>& outputs, const InputFiles& inputs);

// Writes `bytes` as the whole content of path, with OutputFile's rules; false with `error`
// set to the reason (strerror) when the file cannot be written.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace gorva_run
