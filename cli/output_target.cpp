#include "output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/output_file.h"

namespace gorva_run {

std::string SameFileClash(const std::vector<std::string>& outputs, const InputFiles& inputs) {
    struct Known {
        std::string name;
        struct stat st;
    };
    std::vector<Known> read;
    auto add = [&](const std::string& name) {
        Known k{name, {}};
        const bool ok =
            name == "-" ? ::fstat(STDIN_FILENO, &k.st) == 0 : ::stat(name.c_str(), &k.st) == 0;
        // Only files can be overwritten by accident; a terminal or pipe on standard input is
        // no file anyone could name as an output.
        if (ok && S_ISREG(k.st.st_mode)) read.push_back(std::move(k));
    };
    add(inputs.converter);
    for (const std::string& in : inputs.inputs) add(in);
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        for (const Known& in : read)
            if (korvel::IsSameFile(out, in.st))
                return out + ": is the same file as the input " +
                       (in.name == "-" ? std::string("on standard input") : in.name) +
                       "; refusing to overwrite it";
    }
    return {};
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    korvel::OutputFile file;
    if (!file.Open(path) ||
        (!bytes.empty() &&
         std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) ||
        !file.Commit(false)) {
        const int e = file.Error() ? file.Error() : errno;
        error = std::strerror(e ? e : EIO);
        return false;
    }
    return true;
}

}  // namespace gorva_run
