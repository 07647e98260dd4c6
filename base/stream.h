// Byte streams: every file format of the system is read and written through these interfaces,
// which move arrays of fixed-size elements. Integers are little-endian (the machine's order)
// unless a caller asks for byte reversal, which applies to each element of more than one byte.
//
// Streams report failure only through their results (false, or fewer elements than asked
// for); they never throw. Callers abort their format at the first short read.
#pragma once

#include <cstdint>

#include "base/object.h"

namespace korvel {

class IStreamWrite {
public:
    // Writes count elements of elementSize bytes; true when every element was written.
    virtual bool Write(const void* data, int elementSize, int count, bool reverseBytes) = 0;

protected:
    ~IStreamWrite() = default;
};

class IFileStreamWrite : public IStreamWrite {
public:
    // origin 0: from the start, 1: from the current position, anything else: from the end.
    virtual bool Seek(int64_t offset, int origin) = 0;

protected:
    ~IFileStreamWrite() = default;
};

class IFileWriter : public IFileStreamWrite {
public:
    // Closes any open file, removes a leading "file:/…" prefix, creates or truncates the file.
    virtual bool Open(const char16_t* path) = 0;
    // Closes the file if one is open. False when buffered bytes could not be written out, so
    // that a caller can tell a complete file from a partial one.
    virtual bool Close() = 0;

protected:
    ~IFileWriter() = default;
};

// Every reader knows its size and can seek, so the size and positioning live here and not
// only in IFileStreamRead: record readers use them to refuse counts that the remaining bytes
// cannot hold, before they allocate anything for them.
class IStreamRead {
public:
    // The current position; 0 when nothing is open.
    virtual int64_t Tell() = 0;
    // Reads up to count elements; answers the number of whole elements read.
    virtual int Read(void* data, int elementSize, int count, bool reverseBytes) = 0;
    // Total size in bytes; 0 when nothing is open.
    virtual int64_t GetSize() = 0;
    virtual bool Seek(int64_t offset, int origin) = 0;

protected:
    ~IStreamRead() = default;
};

class IFileStreamRead : public IStreamRead {
protected:
    ~IFileStreamRead() = default;
};

// Bytes left between the position and the end (0 when nothing is open).
inline int64_t Remaining(IStreamRead& s) {
    const int64_t left = s.GetSize() - s.Tell();
    return left > 0 ? left : 0;
}

class IFileReader : public IFileStreamRead {
public:
    virtual bool Open(const char16_t* path) = 0;
    virtual void Close() = 0;

protected:
    ~IFileReader() = default;
};

KORVEL_DECLARE_IID(IStreamWrite_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000001);
KORVEL_DECLARE_IID(IFileStreamWrite_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000002);
KORVEL_DECLARE_IID(IFileWriter_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000003);
KORVEL_DECLARE_IID(IStreamRead_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000004);
KORVEL_DECLARE_IID(IFileStreamRead_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000005);
KORVEL_DECLARE_IID(IFileReader_IID, 0x6d1c0a01, 0x4b7e11e9, 0x9a3f0001, 0x00000006);

// Reverses the bytes of each of count elements of elementSize bytes, in place.
void ReverseElements(void* data, int elementSize, int count) noexcept;

}  // namespace korvel
