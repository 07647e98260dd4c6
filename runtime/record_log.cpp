/*
 * Implements the out-of-line parts of the record log: adding an object record, rolling back to a
 * depth, and growing the arena and the entry array. Growth copies only the used part.
 */
#include "runtime/record_log.h"

#include <algorithm>

namespace korvel {

void RecordLog::PushObject(object record) {
    objects_.push_back(std::move(record));
    // The entry keeps the holder's index as nameLength and the arena size as offset, so PopTo can
    // trim both.
    Append(size_, static_cast<uint32_t>(objects_.size() - 1), 0, RecordKind::kObject);
}

void RecordLog::PopTo(int depth) noexcept {
    if (depth < 0 || static_cast<size_t>(depth) >= count_) return;
    const size_t from = static_cast<size_t>(depth);
    if (!objects_.empty()) {
        // Holders are indexed in firing order, so the first object entry at or above depth gives
        // the count to keep.
        for (size_t i = from; i < count_; ++i)
            if (entries_[i].kind == RecordKind::kObject) {
                objects_.resize(entries_[i].nameLength);
                break;
            }
    }
    size_ = entries_[from].offset;
    count_ = from;
}

void RecordLog::Grow(size_t need) {
    // At least doubles, with a 4096-unit floor: capacity 4096 and need 4100 give 8192.
    const size_t capacity = std::max({need, 2 * capacity_, size_t{4096}});
    std::unique_ptr<char16_t[]> chars(new char16_t[capacity]);
    if (size_) std::char_traits<char16_t>::copy(chars.get(), chars_.get(), size_);
    chars_ = std::move(chars);
    capacity_ = capacity;
}

void RecordLog::GrowEntries() {
    const size_t capacity = std::max(2 * entryCapacity_, size_t{1024});
    std::unique_ptr<Entry[]> entries(new Entry[capacity]);
    std::copy(entries_.get(), entries_.get() + count_, entries.get());
    entries_ = std::move(entries);
    entryCapacity_ = capacity;
}

}  // namespace korvel
