// What gorva-run checks and does about the files it writes (the XML, the trace, the compiled
// parser file), apart from the conversion itself.
//
// Outputs are written with korvel::OutputFile: a device or FIFO in place, a symbolic link's
// target replaced, a regular file replaced atomically with its mode (and, as root, owner)
// kept, an unwritable file refused. Before anything runs, every output is compared with every
// file the command reads and with every other output (OutputClash).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gorva_run {

// The files a command line reads: the converter, the inputs ("-" is standard input, which
// may be a redirected file) and, with --samples, every sample's text and expected XML.
struct InputFiles {
    std::string converter;
    std::vector<std::string> inputs;
    std::vector<std::string> samples;
};

// A file the command line writes: its path, the option that names it ("-o", "--trace" …) and,
// for the XML of one input, that input.
struct OutputUse {
    std::string path;
    const char* option = "-o";
    std::string input;
};

// The first reason not to start, as a message; empty when there is none:
//  - an output that is the same file as one the command reads ("OUT: is the same file as the
//    input IN; refusing to overwrite it"), by device and inode, so no spelling of a path (a
//    hard link, a symbolic link, a relative path) can make the command overwrite its own
//    source;
//  - two outputs that are one file: the same device and inode, or, for files not there yet,
//    the same path once the folders that exist are resolved. Two inputs whose XML would meet
//    in one output are named both.
// Outputs written in place (devices, FIFOs) may be shared; an input that cannot be examined
// clashes with nothing. Every path is examined once, so a batch of many inputs costs a few
// system calls per file, not per pair.
std::string OutputClash(const std::vector<OutputUse>& outputs, const InputFiles& inputs);

// Why an output could not be written, for messages: strerror, but for the wait for a FIFO's
// reader that the --timeout ended (OutputFile reports it as ETIMEDOUT).
std::string WriteErrorText(int error);

// Writes `bytes` as the whole content of path, with OutputFile's rules; false with `error`
// set to the reason (strerror) when the file cannot be written.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace gorva_run
