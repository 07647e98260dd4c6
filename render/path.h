// Stored paths: the vector path `Path` (one factor: a list of sub-paths and segments) and the
// logical path `PathLogic` (an expression tree combining factors by and/or/xor/minus), plus the
// segment sink `IPathTo` every producer of geometry writes to.
//
// Records keep their arguments exactly as given; no transform is applied when storing. All
// records of a path come from one lump allocator and are released together by Clear.
//
// Invariant: segments are appended to a factor that is the root. When the root is missing or is
// an expression, appending first clears the storage and makes a new empty factor the root, so
// adding segments to a PathLogic that holds an expression discards the expression.
#pragma once

#include <cstdint>

#include "base/memlump.h"
#include "base/object.h"
#include "render/vector.h"

namespace korvel {

enum PathSegKind : int32_t {
    kSegMove = 0,
    kSegLine = 1,
    kSegBezierQ = 2,
    kSegBezierC = 3,
    kSegArcAngle = 4,
    kSegArcSweep = 5,
};

struct PathSeg {
    int32_t kind;
    PathSeg* next;
};
struct PathSegMove : PathSeg {
    vec2f point;
    t_matrix3 matrix;
    uint8_t closed;
};
struct PathSegLine : PathSeg {
    vec2f end;
};
struct PathSegBezierQ : PathSeg {
    vec2f control, end;
};
struct PathSegBezierC : PathSeg {
    vec2f control1, control2, end;
};
struct PathSegArcAngle : PathSeg {
    vec2f centre;
    float ratio, sweep;
};
struct PathSegArcSweep : PathSeg {
    float rx, ry, rotation;
    uint8_t large_arc, sweep;
    vec2f end;
};

enum LogicOp : int { LogicAnd = 0, LogicOr = 1, LogicXor = 2, LogicSub = 3 };

enum PathNodeKind : int32_t { kNodeExpr = 0, kNodeFactor = 1 };

struct PathNode {
    int32_t kind;
};
struct PathInfo {
    t_matrix3 matrix;
    PathSeg* first;
    PathSeg* last;
};
struct PathNodeExpr : PathNode {
    t_matrix3 matrix;
    int op;
    PathNode* left;
    PathNode* right;
};
struct PathNodeFactor : PathNode {
    PathInfo info;
};
struct PathLogicInfo {
    t_matrix3 matrix;  // always identity
    PathNode* root;
};

class IPathTo {
public:
    virtual void Move(int ignored, const vec2f* point, const t_matrix3* matrix, bool closed) = 0;
    virtual void Move(const vec2f* point, const t_matrix3* matrix, bool closed) = 0;
    virtual void LinesXY(int floatCount, const float* xy) = 0;
    virtual void Lines(int pointCount, const vec2f* points) = 0;
    virtual void Line(const vec2f* end) = 0;
    virtual void BezierQsXY(int floatCount, const float* xy) = 0;
    virtual void BezierQs(int pointCount, const vec2f* points) = 0;
    virtual void BezierQ(const vec2f* control, const vec2f* end) = 0;
    virtual void BezierCsXY(int floatCount, const float* xy) = 0;
    virtual void BezierCs(int pointCount, const vec2f* points) = 0;
    virtual void BezierC(const vec2f* c1, const vec2f* c2, const vec2f* end) = 0;
    virtual void ArcSweep(float rx, float ry, float rotation, bool largeArc, bool sweep,
                          const vec2f* end) = 0;
    virtual void ArcAngle(const vec2f* centre, float ratio, float sweep) = 0;

protected:
    ~IPathTo() = default;
};

class IPathLogicInfo {
public:
    virtual PathLogicInfo* GetLogicInfo() = 0;

protected:
    ~IPathLogicInfo() = default;
};

class IPathInfo : public IPathLogicInfo {
public:
    virtual PathInfo* GetInfo() = 0;

protected:
    ~IPathInfo() = default;
};

class IPath : public IPathTo {
public:
    virtual void Clear() = 0;
    virtual void Set(IPathInfo* source) = 0;
    virtual void Transform(const t_matrix3* m) = 0;

protected:
    ~IPath() = default;
};

class IPathLogic : public IPathTo {
public:
    virtual void Clear() = 0;
    virtual void Set(IPathLogicInfo* source) = 0;
    virtual bool Logic(int op, IPathLogicInfo* other, const t_matrix3* m) = 0;
    virtual void Transform(const t_matrix3* m) = 0;

protected:
    ~IPathLogic() = default;
};

KORVEL_DECLARE_IID(IPathTo_IID, 0x52454e44, 0x50415448, 0, 1);
KORVEL_DECLARE_IID(IPathLogicInfo_IID, 0x52454e44, 0x50415448, 0, 2);
KORVEL_DECLARE_IID(IPathInfo_IID, 0x52454e44, 0x50415448, 0, 3);
KORVEL_DECLARE_IID(IPath_IID, 0x52454e44, 0x50415448, 0, 4);
KORVEL_DECLARE_IID(IPathLogic_IID, 0x52454e44, 0x50415448, 0, 5);

// Storage shared by Path and PathLogic.
class PathBase {
public:
    PathBase() : alloc_(4096) {
        info_.matrix = t_matrix3::identity();
        info_.root = nullptr;
    }
    PathBase(const PathBase&) = delete;
    PathBase& operator=(const PathBase&) = delete;

    void ClearStorage() noexcept {
        info_.root = nullptr;
        alloc_.reset();
    }
    // The root factor, made (after clearing everything) when the root is missing or not one.
    PathNodeFactor* RootFactor();
    PathNodeFactor* NewFactor(const t_matrix3& m);
    PathNodeExpr* NewExpr(int op, PathNode* left, PathNode* right);
    // Deep copy of a tree from any path into this storage. Unknown kinds copy as empty factors;
    // depth beyond kMaxCopyDepth copies as empty too (no unbounded recursion).
    PathNode* CopyTree(const PathNode* n, int depth = 0);
    void CopySegments(PathNodeFactor* to, const PathSeg* first);
    void TransformRoot(const t_matrix3* m);

    // Storing forms of the IPathTo operations.
    void StoreMove(const vec2f* p, const t_matrix3* m, bool closed);
    void StoreLine(vec2f end);
    void StoreBezierQ(vec2f c, vec2f end);
    void StoreBezierC(vec2f c1, vec2f c2, vec2f end);
    void StoreArcSweep(float rx, float ry, float rot, bool large, bool sweep, vec2f end);
    void StoreArcAngle(vec2f centre, float ratio, float sweep);

    static constexpr int kMaxCopyDepth = 64;

protected:
    template <class T>
    T* alloc_record(int32_t kind);
    void link(PathSeg* s);
    PathSeg* copy_record(const PathSeg* s);

    MemAllocLump_inc alloc_;
    PathLogicInfo info_;
};

// The IPathTo forms on top of PathBase, shared by both classes.
template <class Base>
class PathToBase : public Base, public PathBase {
public:
    void Move(int, const vec2f* p, const t_matrix3* m, bool closed) override {
        StoreMove(p, m, closed);
    }
    void Move(const vec2f* p, const t_matrix3* m, bool closed) override { StoreMove(p, m, closed); }
    void LinesXY(int n, const float* xy) override {
        for (int i = 0; i + 1 < n; i += 2) StoreLine({xy[i], xy[i + 1]});
    }
    void Lines(int n, const vec2f* p) override {
        for (int i = 0; i < n; ++i) StoreLine(p[i]);
    }
    void Line(const vec2f* e) override { StoreLine(*e); }
    void BezierQsXY(int n, const float* xy) override {
        for (int i = 0; i + 3 < n; i += 4) StoreBezierQ({xy[i], xy[i + 1]}, {xy[i + 2], xy[i + 3]});
    }
    void BezierQs(int n, const vec2f* p) override {
        for (int i = 0; i + 1 < n; i += 2) StoreBezierQ(p[i], p[i + 1]);
    }
    void BezierQ(const vec2f* c, const vec2f* e) override { StoreBezierQ(*c, *e); }
    void BezierCsXY(int n, const float* xy) override {
        for (int i = 0; i + 5 < n; i += 6)
            StoreBezierC({xy[i], xy[i + 1]}, {xy[i + 2], xy[i + 3]}, {xy[i + 4], xy[i + 5]});
    }
    void BezierCs(int n, const vec2f* p) override {
        for (int i = 0; i + 2 < n; i += 3) StoreBezierC(p[i], p[i + 1], p[i + 2]);
    }
    void BezierC(const vec2f* c1, const vec2f* c2, const vec2f* e) override {
        StoreBezierC(*c1, *c2, *e);
    }
    void ArcSweep(float rx, float ry, float rot, bool large, bool sweep, const vec2f* e) override {
        StoreArcSweep(rx, ry, rot, large, sweep, *e);
    }
    void ArcAngle(const vec2f* c, float ratio, float sweep) override {
        StoreArcAngle(*c, ratio, sweep);
    }
};

class Path final : public PathToBase<IPath>, public IPathInfo, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void Clear() override { ClearStorage(); }
    void Set(IPathInfo* source) override;
    void Transform(const t_matrix3* m) override { TransformRoot(m); }
    PathLogicInfo* GetLogicInfo() override { return &info_; }
    PathInfo* GetInfo() override { return &RootFactor()->info; }
};

class PathLogic final : public PathToBase<IPathLogic>,
                        public IPathLogicInfo,
                        public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void Clear() override { ClearStorage(); }
    void Set(IPathLogicInfo* source) override;
    bool Logic(int op, IPathLogicInfo* other, const t_matrix3* m) override;
    void Transform(const t_matrix3* m) override { TransformRoot(m); }
    PathLogicInfo* GetLogicInfo() override { return &info_; }
};

using path_object = iface_object<IPath, IPath_IID>;
using path_logic_object = iface_object<IPathLogic, IPathLogic_IID>;

}  // namespace korvel
