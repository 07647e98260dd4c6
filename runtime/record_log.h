// The output records of a run, kept compactly.
//
// The four record kinds the built-in commands produce (push a tag, pop a tag, set an attribute,
// add text) are stored as small entries whose strings are copied into one growing character
// arena, each followed by a NUL so the DOM replay can hand them to Xerces-C as they lie. A
// record costs an entry and its characters: no heap object, no count block, no atomic
// operation; a run that pushes and pops records in a steady state makes no heap call at all.
// Records of any other command (a factory outside this library may make its own) are kept as
// object holders beside the entries and replayed through their interfaces.
//
// Popping back to a depth forgets the entries above it and shrinks the arena to where the
// first forgotten entry began, which is how a failing sub-parser leaves no trace.
//
// Invariants: entries are in firing order; an entry's strings lie in the arena from its offset,
// name first, then value, each followed by one NUL; every string is shorter than 2^31 units
// (texts come from a run text of at most INT_MAX visible units or from a counted record).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/kstring.h"
#include "base/object.h"

namespace korvel {

// Copies n units from src to dst (not overlapping). Records and run texts are mostly a few
// units long: up to 32 bytes go as two overlapping fixed-size moves (single loads and stores)
// rather than a call of memcpy. (GCC inlines this where a literal's length is known and then
// warns about the branches for other lengths, which never run for it.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
template <class Char>
inline void CopyUnits(Char* dst, const Char* src, size_t n) noexcept {
    const size_t bytes = n * sizeof(Char);
    auto* d = reinterpret_cast<unsigned char*>(dst);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    if (bytes > 32) {
        std::memcpy(d, s, bytes);
    } else if (bytes >= 16) {
        std::memcpy(d, s, 16);
        std::memcpy(d + bytes - 16, s + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + bytes - 8, s + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + bytes - 4, s + bytes - 4, 4);
    } else if (bytes >= 2) {
        std::memcpy(d, s, 2);
        std::memcpy(d + bytes - 2, s + bytes - 2, 2);
    } else if (bytes == 1) {
        d[0] = s[0];
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

enum class RecordKind : uint8_t { kPushTag, kPopTag, kAttr, kText, kObject };

// One record as a replay sees it. The views point into the log (or the record object) and
// stay valid until the log changes; their data is NUL-terminated.
struct RecordView {
    RecordKind kind;
    std::u16string_view name;   // kPushTag: the tag; kAttr: the attribute name
    std::u16string_view value;  // kAttr: the value; kText: the text
    const object* record;       // kObject: the holder
};

class RecordLog {
public:
    int depth() const noexcept { return static_cast<int>(count_); }

    // The strings are copied; they must not lie in this log (growing it may move them).
    void PushTag(std::u16string_view name) { Add(RecordKind::kPushTag, name, {}); }
    void PopTag() { Append(size_, 0, 0, RecordKind::kPopTag); }
    void Attr(std::u16string_view name, std::u16string_view value) {
        Add(RecordKind::kAttr, name, value);
    }
    void Text(std::u16string_view text) { Add(RecordKind::kText, {}, text); }
    // A record object of a command this log has no compact form for.
    void PushObject(object record);

    // Forgets the records above `depth` (0 <= depth <= depth()); others are ignored.
    void PopTo(int depth) noexcept;
    // Forgets every record; keeps the storage for the next run.
    void Clear() noexcept { PopTo(0); }

    RecordView At(size_t i) const noexcept {
        const Entry& e = entries_[i];
        if (e.kind == RecordKind::kObject)
            return RecordView{e.kind, {}, {}, &objects_[e.nameLength]};
        // A PopTag has no strings in the arena, which does not exist yet when a run closes a
        // tag before anything else: no pointer is formed into it.
        if (e.kind == RecordKind::kPopTag) return RecordView{e.kind, {}, {}, nullptr};
        const char16_t* name = chars_.get() + e.offset;
        return RecordView{
            e.kind, {name, e.nameLength}, {name + e.nameLength + 1, e.valueLength}, nullptr};
    }
    // Calls f(const RecordView&) for every record, oldest first.
    template <class F>
    void ForEach(F&& f) const {
        for (size_t i = 0; i < count_; ++i) f(At(i));
    }

private:
    struct Entry {
        size_t offset;        // where the entry's strings begin in chars_ (its size, if none)
        uint32_t nameLength;  // for kObject: the index of the holder in objects_
        uint32_t valueLength;
        RecordKind kind;
    };

    [[gnu::always_inline]] void Add(RecordKind kind, std::u16string_view name,
                                    std::u16string_view value) {
        const size_t at = size_;
        const size_t need = at + name.size() + value.size() + 2;
        if (need > capacity_) Grow(need);
        char16_t* p = chars_.get() + at;
        CopyUnits(p, name.data(), name.size());
        p[name.size()] = u'\0';
        p += name.size() + 1;
        CopyUnits(p, value.data(), value.size());
        p[value.size()] = u'\0';
        size_ = need;
        Append(at, static_cast<uint32_t>(name.size()), static_cast<uint32_t>(value.size()), kind);
    }
    // Fields are stored straight into the slot: a temporary entry copied in would be read
    // back as one wide load over narrower stores, which stalls store forwarding.
    void Append(size_t offset, uint32_t nameLength, uint32_t valueLength, RecordKind kind) {
        if (count_ == entryCapacity_) GrowEntries();
        Entry& e = entries_[count_++];
        e.offset = offset;
        e.nameLength = nameLength;
        e.valueLength = valueLength;
        e.kind = kind;
    }
    void Grow(size_t need);
    void GrowEntries();

    // The entries: count_ used of entryCapacity_.
    std::unique_ptr<Entry[]> entries_;
    size_t count_ = 0;
    size_t entryCapacity_ = 0;
    // The character arena: size_ units used of capacity_.
    std::unique_ptr<char16_t[]> chars_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    std::vector<object> objects_;
};

}  // namespace korvel
