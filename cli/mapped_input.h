// A large input file of gorva-run mapped into memory instead of read into a buffer, for the
// UTF-8 byte route: the engine runs over the mapping itself, and the pages a run has passed for
// good are let go of (file pages of a mapping count in the process's resident size while they
// are mapped), so a run holds little more of the input than the part it is working on.
//
// A mapping sees the file as it is, not as it was: pages of a file truncated meanwhile raise
// SIGBUS when touched, and bytes written meanwhile may show. While any MappedInput is live, a
// SIGBUS handler mends the first case: a fault inside a mapping replaces the pages from the
// faulting one to the mapping's end by zero pages (the read is retried and sees zeros) and notes
// that the file changed. Any other SIGBUS goes on to the action that was there before (the
// default: the process ends by it). Changed() then tells, from the note and from the file's
// size and times now against those when it was mapped, whether what was run on can be trusted;
// the caller checks it after the last read of the text and before anything is committed.
//
// The mapping begins at a huge-page boundary and reaches one zero page beyond the file's last
// page, so a read just past the text (as a buffer read from the file would allow) finds a zero
// byte, never an unmapped page.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "runtime/parser_process.h"

namespace gorva_run {

// Smaller inputs are read: held whole, they cost little memory beside the program's own, and
// a mapping would only add the signal handler's set-up and the later check of the file.
constexpr size_t kMapInputFrom = size_t{1} << 20;
// How often (in bytes of text) a pass over a mapped input lets go of what lies behind it.
constexpr size_t kMapReleaseEvery = size_t{4} << 20;

class MappedInput final : public korvel::parserprocess::IRunTextRelease {
public:
    MappedInput() = default;
    ~MappedInput();
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    // Maps the whole regular file open at `fd`, read-only, and keeps a descriptor of its own
    // until Close (for Changed). False, with errno set, when it cannot: not a regular file, an
    // empty one, or the system refuses; nothing is left mapped then.
    bool Map(int fd);
    // Unmaps the file and closes the descriptor; data() is null afterwards.
    void Close() noexcept;

    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }

    // Starts a pass over the mapping: the positions told to Passed count from `origin` (a place
    // inside the mapping), and nothing has been let go of in this pass yet.
    void StartPass(const char* origin) noexcept;
    // Lets go of the pages before origin + position, in whole 2 MiB steps (the size of a huge
    // page, which the file's pages may be mapped as): they leave the process (a later read
    // faults them in again from the page cache, so nothing is lost but time). The pages a few
    // megabytes ahead are brought in, as they are at the start of a pass.
    void Passed(size_t position) override;

    // True when the file may not have been what was read: a page of it vanished while mapped,
    // or its size or modification time differ from those when it was mapped (or it cannot be
    // examined any more).
    bool Changed() const noexcept;

private:
    void Populate(const char* at) noexcept;

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t length_ = 0;  // of the mapping: the file's pages and one zero page
    int fd_ = -1;
    int slot_ = -1;  // in the SIGBUS handler's table
    struct stat mapped_ {};
    const char* origin_ = nullptr;
    const char* released_ = nullptr;   // pages before this left the process in this pass
    const char* populated_ = nullptr;  // pages before this were brought in in this pass
};

}  // namespace gorva_run
