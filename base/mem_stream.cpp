/*
 * An in-memory writer appends element arrays to a growing byte array, and a reader copies them out
 * of a caller-owned block from a moving position. Both copy raw bytes with memcpy, then pass the
 * copied range to ReverseElements when reverseBytes is set. Each answers its own interface ids and
 * defers the rest to object_base.
 */
#include "base/mem_stream.h"

#include <algorithm>
#include <cstring>

namespace korvel {

bool MemStreamWrite::Write(const void* data, int elementSize, int count, bool reverseBytes) {
    // The size is multiplied in 64 bits so that, say, 65536 elements of 65536 bytes do not wrap an
    // int.
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (bytes <= 0) return true;
    const int at = buffer_.count();
    const int needed = at + static_cast<int>(bytes);
    // The buffer grows by at least 1024 bytes, and by as much as it already holds once it is
    // larger, so that writing a large record costs linear time, not quadratic.
    if (needed > buffer_.capacity()) buffer_.set_growth(1, std::max(1024, at));
    buffer_.resize_keep(needed);
    std::memcpy(buffer_.data() + at, data, static_cast<size_t>(bytes));
    if (reverseBytes) ReverseElements(buffer_.data() + at, elementSize, count);
    return true;
}

void* MemStreamWrite::query_interface(const iid& id) noexcept {
    if (id == IStreamWrite_IID::get()) return static_cast<IStreamWrite*>(this);
    return object_base::query_interface(id);
}

int MemStreamRead::Read(void* data, int elementSize, int count, bool reverseBytes) {
    if (!block_ || elementSize <= 0 || count <= 0) return 0;
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (pos_ + bytes > size_) return 0;  // all or nothing: the position stays
    std::memcpy(data, block_ + pos_, static_cast<size_t>(bytes));
    pos_ += bytes;
    if (reverseBytes) ReverseElements(data, elementSize, count);
    return count;
}

// Origin 0 counts from the start, 1 from the position and 2 from the end, and the target must lie
// in 0..size, size itself allowed. With size 100 and position 40, Seek(-50, 1) gives -10 and
// fails, leaving the position as it was.
bool MemStreamRead::Seek(int64_t offset, int origin) {
    int64_t to;
    switch (origin) {
        case 0:
            to = offset;
            break;
        case 1:
            to = pos_ + offset;
            break;
        case 2:
            to = size_ + offset;
            break;
        default:
            return false;
    }
    if (to < 0 || to > size_) return false;
    pos_ = to;
    return true;
}

void* MemStreamRead::query_interface(const iid& id) noexcept {
    if (id == IFileStreamRead_IID::get()) return static_cast<IFileStreamRead*>(this);
    if (id == IStreamRead_IID::get()) return static_cast<IStreamRead*>(this);
    return object_base::query_interface(id);
}

}  // namespace korvel
