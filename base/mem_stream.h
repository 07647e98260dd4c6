// Memory streams: an appending writer (clipboard data) and an all-or-nothing reader over a
// block owned by someone else.
#pragma once

#include "base/array.h"
#include "base/stream.h"

namespace korvel {

class MemStreamWrite : public IStreamWrite, public virtual object_base {
public:
    MemStreamWrite() { buffer_.set_growth(1, 1024); }

    // Appends; always true.
    bool Write(const void* data, int elementSize, int count, bool reverseBytes) override;

    // The bytes written so far (the buffer's count).
    const unsigned char* data() const noexcept { return buffer_.data(); }
    int size() const noexcept { return buffer_.count(); }
    const Array<unsigned char>& buffer() const noexcept { return buffer_; }

    void* query_interface(const iid& id) noexcept override;

private:
    Array<unsigned char> buffer_;
};

// An all-or-nothing reader over a block owned by someone else: a read that would pass the end
// copies nothing, keeps the position and answers 0.
class MemStreamRead : public IFileStreamRead, public virtual object_base {
public:
    MemStreamRead() = default;
    MemStreamRead(const void* block, int64_t size) { SetBlock(block, size); }

    // Points the stream at a block (owned by the caller, who keeps it alive); position 0.
    void SetBlock(const void* block, int64_t size) noexcept {
        block_ = static_cast<const unsigned char*>(block);
        size_ = block ? size : 0;
        pos_ = 0;
    }

    int64_t Tell() override { return pos_; }
    int Read(void* data, int elementSize, int count, bool reverseBytes) override;
    int64_t GetSize() override { return size_; }
    bool Seek(int64_t offset, int origin) override;

    void* query_interface(const iid& id) noexcept override;

private:
    int64_t pos_ = 0;
    int64_t size_ = 0;
    const unsigned char* block_ = nullptr;
};

}  // namespace korvel
