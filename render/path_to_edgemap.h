// Building an EdgemapOutline from a (logical) path: factors are flattened or stroked into an
// outline and scan-converted; expression nodes build their right subtree into a temporary map
// and combine it into the left one with the node's operation. Recursion stops at a depth of 20
// (a deeper subtree is not drawn).
#pragma once

#include <memory>
#include <vector>

#include "render/edgemap_outline.h"
#include "render/outline.h"
#include "render/path.h"
#include "render/path_to_outline.h"

namespace korvel {

class IPathToEdgemap {
public:
    virtual void BuildClipped(IEdgemapOutline* map, IPathLogicInfo* path,
                              const t_matrix3* pathMatrix, const object& generator, int evenOdd,
                              IPathLogicInfo* clipPath, const t_matrix3* clipMatrix,
                              const object& clipGenerator, int clipEvenOdd,
                              const t_matrix3* outlineMatrix, const int rect[4], int s,
                              float bounds[4]) = 0;
    virtual void Build(IEdgemapOutline* map, IPathLogicInfo* path, const t_matrix3* pathMatrix,
                       const object& generator, int evenOdd, const t_matrix3* outlineMatrix,
                       const int rect[4], int s, float bounds[4]) = 0;

protected:
    ~IPathToEdgemap() = default;
};

class PathToEdgemapBase : public IPathToEdgemap {
public:
    PathToEdgemapBase();
    void BuildClipped(IEdgemapOutline* map, IPathLogicInfo* path, const t_matrix3* pathMatrix,
                      const object& generator, int evenOdd, IPathLogicInfo* clipPath,
                      const t_matrix3* clipMatrix, const object& clipGenerator, int clipEvenOdd,
                      const t_matrix3* outlineMatrix, const int rect[4], int s,
                      float bounds[4]) override;
    void Build(IEdgemapOutline* map, IPathLogicInfo* path, const t_matrix3* pathMatrix,
               const object& generator, int evenOdd, const t_matrix3* outlineMatrix,
               const int rect[4], int s, float bounds[4]) override;

    static constexpr int kMaxDepth = 20;

private:
    void build_node(IEdgemapOutline* map, const PathNode* node, const t_matrix3& m,
                    const object& gen, int evenOdd, const t_matrix3* outlineMatrix,
                    const int rect[4], int s, float* bounds, int depth);
    EdgemapOutline* temp_map(int depth);

    object to_outline_;
    object outline_;
    // Temporary maps, one per recursion level, kept for reuse.
    std::vector<object> temps_;
};

class PathToEdgemap final : public PathToEdgemapBase, public virtual object_base {};

}  // namespace korvel
