/*
 * Checks, before any output is opened, that no output is a file the command reads and that no two
 * outputs are one file, and writes whole files through korvel::OutputFile. OutputClash first
 * records the identity of every regular file read. It then walks the outputs once: an existing
 * output is matched by device and inode, and one not yet there by its resolved future path, with
 * FuturePath caching folder resolutions across the batch. The first clash found is the whole
 * message, so the order of the outputs decides which pair is named.
 */
#include "output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "base/output_file.h"
#include "quote.h"

namespace gorva_run {

namespace {

// A file's identity as stat reports it; two paths with equal device and inode name one file.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    size_t operator()(const FileId& id) const noexcept {
        // The device is scaled by a prime before the inode is mixed in, so equal inode numbers on
        // different devices do not fold into one value.
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.dev) * 1000003u ^
                                               static_cast<unsigned long long>(id.ino));
    }
};

// The path an output that is not there yet will have: its folder resolved once (through
// `folders`, a cache, since the outputs of a batch share their folder), and a dangling
// symbolic link followed to the name it will create.
std::string FuturePath(const std::string& path,
                       std::unordered_map<std::string, std::string>& folders) {
    namespace fs = std::filesystem;
    fs::path p(path);
    std::error_code ec;
    // Only one level of link is followed, and errors leave the path as given; a relative target is
    // taken from the link's own folder, so out/x pointing to y.xml gives out/y.xml.
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        const fs::path target = fs::read_symlink(p, ec);
        if (!ec) p = target.is_absolute() ? target : p.parent_path() / target;
    }
    // A bare file name has an empty folder, which is resolved as the current directory.
    const std::string folder = p.parent_path().string();
    auto it = folders.find(folder);
    if (it == folders.end()) {
        // weakly_canonical resolves the existing part of the folder and keeps the rest lexically;
        // if it fails, the absolute path is used, so most spellings of one folder meet in one key.
        fs::path resolved =
            fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
        if (ec) resolved = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
        it = folders.emplace(folder, resolved.lexically_normal().string()).first;
    }
    return it->second + "/" + p.filename().string();
}

// An output for one input is named by that input, any other by its option, e.g. "--trace".
std::string Describe(const OutputUse& o) {
    return o.input.empty() ? std::string(o.option) : "the XML of " + QuoteName(o.input);
}

}  // namespace

std::string OutputClash(const std::vector<OutputUse>& outputs, const InputFiles& inputs) {
    // Every file the command reads, by identity. Only files can be overwritten by accident; a
    // terminal or pipe on standard input is no file anyone could name as an output.
    std::unordered_map<FileId, std::string, FileIdHash> read;
    // Only regular files are recorded; "-" is examined with fstat on standard input, so a file
    // redirected there still matches, and a name stat rejects is skipped.
    auto addRead = [&](const std::string& name, const char* kind) {
        struct stat st;
        const bool ok =
            name == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(name.c_str(), &st) == 0;
        if (ok && S_ISREG(st.st_mode))
            read.emplace(FileId{st.st_dev, st.st_ino},
                         name == "-" ? std::string("the input on standard input")
                                     : std::string(kind) + QuoteName(name));
    };
    addRead(inputs.converter, "the input ");
    for (const std::string& in : inputs.inputs) addRead(in, "the input ");
    for (const std::string& s : inputs.samples) addRead(s, "the sample file ");

    std::unordered_map<FileId, const OutputUse*, FileIdHash> writtenFiles;
    std::unordered_map<std::string, const OutputUse*> writtenPaths;
    std::unordered_map<std::string, std::string> folders;
    for (const OutputUse& out : outputs) {
        // Standard output never clashes.
        if (out.path.empty()) continue;  // standard output
        const OutputUse* other = nullptr;
        struct stat st;
        if (::stat(out.path.c_str(), &st) == 0) {
            const FileId id{st.st_dev, st.st_ino};
            if (auto it = read.find(id); it != read.end())
                return QuoteName(out.path) + ": is the same file as " + it->second +
                       "; refusing to overwrite it";
            // A device or FIFO is written in place, and several outputs may share one.
            if (!S_ISREG(st.st_mode)) continue;
            // emplace keeps the first output for an identity; a later one finds it as `other`.
            if (auto [it, fresh] = writtenFiles.emplace(id, &out); !fresh) other = it->second;
        } else if (auto [it, fresh] = writtenPaths.emplace(FuturePath(out.path, folders), &out);
                   !fresh) {
            other = it->second;
        }
        if (!other) continue;
        // When both outputs carry an input's XML, both inputs are named and --keep-folders is
        // suggested.
        if (!out.input.empty() && !other->input.empty())
            return QuoteName(out.path) + ": would receive the XML of both " +
                   QuoteName(other->input) + " and " + QuoteName(out.input) +
                   "; refusing to write one output twice (rename one, or keep their folders "
                   "with --keep-folders)";
        return QuoteName(out.path) + ": is the file of both " + Describe(*other) + " and " +
               Describe(out) + "; refusing to write one file twice";
    }
    return {};
}

std::string WriteErrorText(int error) {
    if (error == ETIMEDOUT) return "no reader opened it before the --timeout";
    return std::strerror(error);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    korvel::OutputFile file;
    // Empty bytes skip fwrite, so an empty file is still opened and committed.
    if (!file.Open(path) ||
        (!bytes.empty() &&
         std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) ||
        !file.Commit(false)) {
        // OutputFile's own error comes before errno; when both are zero, EIO is reported so a
        // failure never reads as success.
        const int e = file.Error() ? file.Error() : errno;
        error = WriteErrorText(e ? e : EIO);
        return false;
    }
    return true;
}

}  // namespace gorva_run
