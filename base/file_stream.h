// File streams over C stdio. Every failure is a result; nothing here throws.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "base/kstring.h"
#include "base/output_file.h"
#include "base/stream.h"

namespace korvel {

// Turns a file URL into a path: a leading "file:" followed by one or more '/' (case-sensitive)
// is replaced by a single '/', because a file URL always names an absolute path here
// («file:///home/a.gvr» and «file:/x.txt» open «/home/a.gvr» and «/x.txt»). Any other text,
// «FILE:/x» or «file:x» included, is answered unchanged.
string StripFileUrlPrefix(std::u16string_view path);

class FileWriter : public IFileWriter, public virtual object_base {
public:
    FileWriter();
    ~FileWriter() override;

    bool Write(const void* data, int elementSize, int count, bool reverseBytes) override;
    bool Seek(int64_t offset, int origin) override;
    bool Open(const char16_t* path) override;
    bool Close() override;

    bool IsOpen() const noexcept { return file_ != nullptr; }
    // Pushes buffered bytes to the system / to the disk; false on failure or without a file.
    bool Flush();
    bool Sync();
    void* query_interface(const iid& id) noexcept override;

private:
    std::FILE* file_ = nullptr;
    Array<unsigned char> scratch_;  // one element at a time for byte reversal
};

class FileReader : public IFileReader, public virtual object_base {
public:
    FileReader() = default;
    ~FileReader() override;

    int64_t Tell() override;
    int Read(void* data, int elementSize, int count, bool reverseBytes) override;
    int64_t GetSize() override;
    bool Seek(int64_t offset, int origin) override;
    bool Open(const char16_t* path) override;
    void Close() override;

    bool IsOpen() const noexcept { return file_ != nullptr; }
    void* query_interface(const iid& id) noexcept override;

private:
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;  // measured at Open
};

// Writes a file so that the old content is never lost: OutputFile's rules (a regular file is
// replaced atomically, keeping its mode; a symbolic link's target is replaced; a device or FIFO
// is written in place; a directory or a file the user may not write is refused). Only Commit,
// after every byte was written and synced, puts the bytes in place. Dropping the writer without
// Commit (or a failed Commit) leaves the target as it was.
class AtomicFileWriter : public IFileStreamWrite, public virtual object_base {
public:
    ~AtomicFileWriter() override;

    // False (Error() tells why) when the path cannot be written; nothing is created then.
    bool Open(const char16_t* path);
    bool Write(const void* data, int elementSize, int count, bool reverseBytes) override;
    bool Seek(int64_t offset, int origin) override;
    // Flushes, syncs and puts the bytes in place. False (target untouched) when any write
    // failed or the rename is refused.
    bool Commit();
    // Drops the temporary file.
    void Abandon();
    // The errno of the first failure (0: none).
    int Error() const noexcept { return failed_ ? failed_ : out_.Error(); }

    void* query_interface(const iid& id) noexcept override;

private:
    OutputFile out_;
    int failed_ = 0;
};

// The whole file at `path`; false when it cannot be opened or read.
bool ReadFileBytes(const char16_t* path, std::string& bytes);

// Puts `bytes` in place of the file at `path` under AtomicFileWriter's rules; `beforeCommit`,
// when given, runs after every byte was written and before they replace the file. 0, or the
// errno of the failure (the file is then as it was).
int WriteFileAtomically(const char16_t* path, std::string_view bytes,
                        const std::function<void()>& beforeCommit = {});

}  // namespace korvel
