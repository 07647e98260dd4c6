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
#include <string_view>
#include <vector>

#include "base/kstring.h"
#include "base/object.h"

namespace korvel {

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
    int depth() const noexcept { return static_cast<int>(entries_.size()); }
    bool empty() const noexcept { return entries_.empty(); }

    void PushTag(std::u16string_view name) { Add(RecordKind::kPushTag, name, {}); }
    void PopTag() { entries_.push_back(Entry{chars_.size(), 0, 0, RecordKind::kPopTag}); }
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

    RecordView At(size_t i) const noexcept;
    // Calls f(const RecordView&) for every record, oldest first.
    template <class F>
    void ForEach(F&& f) const {
        for (size_t i = 0, n = entries_.size(); i < n; ++i) f(At(i));
    }

private:
    struct Entry {
        size_t offset;        // where the entry's strings begin in chars_ (its size, if none)
        uint32_t nameLength;  // for kObject: the index of the holder in objects_
        uint32_t valueLength;
        RecordKind kind;
    };

    void Add(RecordKind kind, std::u16string_view name, std::u16string_view value) {
        const size_t at = chars_.size();
        chars_.append(name.data(), name.size()).push_back(u'\0');
        chars_.append(value.data(), value.size()).push_back(u'\0');
        entries_.push_back(Entry{at, static_cast<uint32_t>(name.size()),
                                 static_cast<uint32_t>(value.size()), kind});
    }

    std::vector<Entry> entries_;
    string chars_;
    std::vector<object> objects_;
};

// The compact form of a command's record: commands that implement this write straight into
// the engine's log instead of making a record object. `currentText` is the running
// invocation's current text.
class IParserRecordCmd {
public:
    virtual void Fire(const string& currentText, RecordLog& log) = 0;

protected:
    ~IParserRecordCmd() = default;
};

KORVEL_DECLARE_IID(IParserRecordCmd_IID, 0x3b0e6a10, 0x5c2d4f01, 0x8e7a1c20, 0x00000009);

}  // namespace korvel
