#include "runtime/record_log.h"

namespace korvel {

void RecordLog::PushObject(object record) {
    entries_.push_back(Entry{chars_.size(), static_cast<uint32_t>(objects_.size()), 0,
                             RecordKind::kObject});
    objects_.push_back(std::move(record));
}

void RecordLog::PopTo(int depth) noexcept {
    if (depth < 0 || static_cast<size_t>(depth) >= entries_.size()) return;
    const size_t from = static_cast<size_t>(depth);
    if (!objects_.empty()) {
        for (size_t i = from; i < entries_.size(); ++i)
            if (entries_[i].kind == RecordKind::kObject) {
                objects_.resize(entries_[i].nameLength);
                break;
            }
    }
    chars_.resize(entries_[from].offset);
    entries_.resize(from);
}

RecordView RecordLog::At(size_t i) const noexcept {
    const Entry& e = entries_[i];
    if (e.kind == RecordKind::kObject) return RecordView{e.kind, {}, {}, &objects_[e.nameLength]};
    const char16_t* name = chars_.data() + e.offset;
    return RecordView{e.kind,
                      {name, e.nameLength},
                      {name + e.nameLength + 1, e.valueLength},
                      nullptr};
}

}  // namespace korvel
