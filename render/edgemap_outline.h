// EdgemapOutline: the scanline edge map of the general filler.
//
// Each pixel row is cut into 2^s sub-scanlines (s = 2 by default: four). Sub-scanline k covers
// device y from k/2^s to (k+1)/2^s and is sampled on its centre line k + 0.5. Every edge of an
// outline that crosses a sample line leaves a crossing there: x in 1/256 pixel (truncated) and
// a winding of +1 (edge going down) or −1. Finish reduces each sub-scanline to the toggles of
// the fill rule (non-zero or even-odd), so a finished list alternates enter and leave
// positions; Combine evaluates the logical operations (and, or, xor, minus) on two finished
// maps by merging their toggle lists. RendererOutline turns the lists into coverage.
//
// Units: "fixed x" is 1/256 pixel; "sub-scanline" is 1/2^s pixel row. End points are rounded to
// those units (floor(v·scale + 0.5)); crossings are interpolated between the rounded ends.
//
// Robustness: edges with a non-finite coordinate are dropped; at kMaxMapRecords crossings
// further edges are dropped too; all interpolation is done in
// double precision and only the part of an edge that lies in the map's rows is walked, so huge
// coordinates cost nothing and never overflow. x is clamped to the map's data bounds, so an
// edge left or right of the map still contributes its winding on the border. The map rectangle
// itself is limited to ±kMaxMapCoord pixels.
//
// Storage: crossings are records from a lump allocator, one singly linked list per
// sub-scanline. Before Finish the lists are unsorted (appending is O(1)); Finish sorts and
// merges crossings that share an x (their windings add; a sum of 0 removes them).
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/memlump.h"
#include "base/object.h"
#include "render/outline.h"

namespace korvel {

inline constexpr int kMaxMapCoord = 1 << 20;  // keeps 1/256 products inside 64 bits
inline constexpr int kMaxSubsample = 4;
// Resource limit of one map: crossing records (24 bytes each) or cells (16 bytes each). A
// 1600 × 1000 map at s = 2 reaches it only with about 4000 edges spanning its full height;
// edges beyond it are dropped (the shape is drawn incompletely) instead of exhausting memory.
inline constexpr size_t kMaxMapRecords = size_t(16) << 20;

struct Crossing {
    int x;  // 1/256 pixel
    Crossing* next;
    int winding;  // after Finish: +1 enter, −1 leave
    int weight;
};

struct EdgemapOutlineInfo {
    int s;
    int x0, y0, x1, y1;  // data bounds in pixels
    // Heads of the sub-scanline lists, starting at sub-scanline y0·2^s; null without data.
    Crossing* const* heads;
};

class IEdgemapOutlineInfo {
public:
    virtual const EdgemapOutlineInfo* GetInfo() = 0;

protected:
    ~IEdgemapOutlineInfo() = default;
};

class IEdgemapOutline : public IEdgemapOutlineInfo {
public:
    virtual void Reset(int s, const int rect[4]) = 0;
    virtual void Begin() = 0;
    virtual void AddOutline(IOutlineInfo* outline, const t_matrix3* m) = 0;
    // 0: non-zero; anything else: even-odd.
    virtual void Finish(int evenOdd) = 0;
    virtual void Combine(int op, IEdgemapOutlineInfo* other) = 0;

protected:
    ~IEdgemapOutline() = default;
};

KORVEL_DECLARE_IID(IEdgemapOutlineInfo_IID, 0x52454e44, 0x45444f55, 0, 1);
KORVEL_DECLARE_IID(IEdgemapOutline_IID, 0x52454e44, 0x45444f55, 0, 2);

class EdgemapOutline final : public IEdgemapOutline, public virtual object_base {
public:
    EdgemapOutline() : alloc_(8192) {}
    void* query_interface(const iid& id) noexcept override;

    const EdgemapOutlineInfo* GetInfo() override;
    void Reset(int s, const int rect[4]) override;
    void Begin() override;
    void AddOutline(IOutlineInfo* outline, const t_matrix3* m) override;
    void Finish(int evenOdd) override;
    void Combine(int op, IEdgemapOutlineInfo* other) override;

    // The crossings of absolute sub-scanline k, sorted by x with equal x merged (pairs of x and
    // summed winding): the raw data before Finish, the toggles after it. For tests and tools.
    std::vector<std::pair<int, int>> Crossings(int k) const;

    // Adds one edge in device coordinates (used by AddOutline; public for tools).
    void AddEdge(double ax, double ay, double bx, double by);

private:
    void widen_bounds(int x0, int y0, int x1, int y1);
    Crossing* new_crossing(int x, int w, Crossing* next);

    MemAllocLump_inc alloc_;
    int s_ = 2;
    int rect_[4] = {0, 0, 0, 0};
    bool has_data_ = false;
    int bounds_[4] = {0, 0, 0, 0};  // data bounds, pixels
    Array<Crossing*> heads_;        // one per sub-scanline of the map rectangle
    EdgemapOutlineInfo info_{};
    std::vector<std::pair<int, int>> scratch_;
    size_t records_ = 0;
};

using edgemap_outline_object = iface_object<IEdgemapOutline, IEdgemapOutline_IID>;

}  // namespace korvel
