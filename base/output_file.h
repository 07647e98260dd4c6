// Writing an output file the way a careful Unix tool does, so that naming a path never destroys
// what stands there by accident:
//
//  - anything that is not a regular file (a device, a FIFO, a terminal) is opened and written
//    in place, as a shell redirection would write it;
//  - a symbolic link is followed (a chain of them too, a dangling one creates its target), and
//    its final target is what gets replaced, so the link stays a link;
//  - a regular file is replaced atomically: the bytes go to a temporary file in the same folder
//    that is renamed over the target only by Commit. The replacement keeps the old file's mode
//    and, when run as root, its owner and group. A new file gets 0666 less the umask;
//  - a directory, and a file the user may not write (or that has no write bit at all, even for
//    root: a read-only file says "do not overwrite"), are refused before anything is created,
//    with the errno a shell redirection would report (EISDIR, EACCES).
//
// The temporary file is made with O_TMPFILE where the file system allows it: it has no name
// until Commit links it into place, so a killed process leaves nothing behind. Elsewhere it is
// a named "TARGET.XXXXXX"; such names (and the moment a nameless file gets its name before the
// rename) are registered for RemoveTemporaryOutputsOnSignal.
//
// Failures are results with an errno (Error()); nothing here throws.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace korvel {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { Abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares writing to path (see above). False, with Error() set and nothing created, when
    // the path cannot be written.
    bool Open(const std::string& path);
    // The stream to write to; null unless open.
    std::FILE* Stream() const noexcept { return file_; }
    // Flushes (and with sync, fsyncs a replacement) and puts the bytes in place. False, with
    // Error() set and the target as it was (for a replacement), when anything failed, a write
    // before it included.
    bool Commit(bool sync);
    // Drops the temporary file; the target stays as it was. Bytes written in place stay written.
    void Abandon() noexcept;

    // A FIFO's Open waits for a reader; with a flag given here (for the whole process), it
    // stops waiting once the flag is raised and fails with ETIMEDOUT. Null: wait for ever.
    static void SetWaitCancelFlag(const std::atomic<bool>* flag) noexcept;
    // Opens a FIFO for writing as Open does (the wait above included); a descriptor, or -1 with
    // errno set.
    static int OpenFifo(const std::string& path);

    // The errno of the first failure (0: none).
    int Error() const noexcept { return error_; }
    // True when the target is written in place (not a regular file).
    bool InPlace() const noexcept { return inPlace_; }

private:
    bool Fail(int e) noexcept;

    std::FILE* file_ = nullptr;
    std::string target_;   // the path after following symbolic links
    std::string dir_;      // the target's folder
    std::string named_;    // the temporary file's name, once it has one
    int registered_ = -1;  // slot of named_ in the signal registry
    bool inPlace_ = false;
    bool nameless_ = false;  // made with O_TMPFILE
    int error_ = 0;
};

// A temporary file with no name, open for reading and writing, in the folder $TMPDIR names
// (/tmp when it is unset or empty): gone with the stream or the process. Null, with errno set,
// when it cannot be made. (std::tmpfile ignores TMPDIR, so a user could not send a large
// temporary file elsewhere.)
std::FILE* TemporaryFile();

// Installs SIGINT, SIGTERM and SIGHUP handlers (where the signal is not ignored) that remove the
// named temporary files of open OutputFiles and then end the process by the same signal. For
// programs that own their signal handling (the command-line runtime), not for libraries.
void RemoveTemporaryOutputsOnSignal();

}  // namespace korvel
