// File streams over C stdio. Every failure is a result; nothing here throws.
#pragma once

#include <cstdio>

#include "base/array.h"
#include "base/kstring.h"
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
};

}  // namespace korvel
