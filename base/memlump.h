// Bump ("lump") allocator.
//
// Memory comes from a list of lumps, each one heap block with a header followed by its bytes.
// `alloc` hands out the next bytes of the current lump and moves on along the list when the
// request does not fit; `reset` marks every lump empty without freeing anything, so a steady
// state of alloc/reset cycles makes no heap call. Nothing is freed one by one.
//
// Sizes are used unchanged: callers that need alignment request sizes that keep it. Lump
// data starts 16-byte aligned.
#pragma once

#include <cstddef>
#include <vector>

namespace korvel {

class IMemAllocLump {
public:
    virtual void* alloc(size_t size) = 0;
    virtual void reset() noexcept = 0;

protected:
    ~IMemAllocLump() = default;
};

class MemAllocLump_inc final : public IMemAllocLump {
public:
    explicit MemAllocLump_inc(size_t lump_size) noexcept : lump_size_(lump_size) {}
    MemAllocLump_inc(const MemAllocLump_inc&) = delete;
    MemAllocLump_inc& operator=(const MemAllocLump_inc&) = delete;
    ~MemAllocLump_inc();

    void* alloc(size_t size) override;
    void reset() noexcept override;

    size_t lump_size() const noexcept { return lump_size_; }

    struct LumpInfo {
        size_t capacity;
        size_t used;
        bool current;
    };
    // The lumps in list order, for diagnostics and tests.
    std::vector<LumpInfo> lumps() const;

private:
    struct alignas(16) Lump {
        size_t capacity;  // bytes after the header
        size_t used;
        Lump* prev;
        Lump* next;
        unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(this + 1); }
    };

    Lump* first_ = nullptr;
    Lump* last_ = nullptr;
    Lump* current_ = nullptr;
    size_t lump_size_;
};

}  // namespace korvel
