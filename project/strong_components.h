// Strongly connected components of a directed graph: Tarjan's algorithm, iterative, so that a
// long chain cannot exhaust the call stack. Lint uses it on parser graphs and on the product
// automata of patterns.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace document {

// The component of each vertex of the graph given by successor lists.
inline std::vector<int> StrongComponents(const std::vector<std::vector<int>>& next) {
    // index holds discovery order, with -1 meaning unvisited. low holds the smallest index
    // reachable from a vertex's DFS subtree through edges to vertices still on the stack. comp is
    // the result.
    const int count = static_cast<int>(next.size());
    std::vector<int> index(static_cast<size_t>(count), -1), low(static_cast<size_t>(count)),
        comp(static_cast<size_t>(count), -1);
    std::vector<char> onStack(static_cast<size_t>(count), 0);
    std::vector<int> stack;
    // Each frame replaces a recursive call: it holds a vertex and the position of its next
    // successor to try, so depth is limited by heap rather than by the call stack.
    std::vector<std::pair<int, size_t>> frames;
    int counter = 0, comps = 0;
    // Each unvisited vertex starts a new search tree, so vertices not reachable from vertex 0
    // still get a component.
    for (int root = 0; root < count; ++root) {
        if (index[static_cast<size_t>(root)] >= 0) continue;
        frames.push_back({root, 0});
        index[static_cast<size_t>(root)] = low[static_cast<size_t>(root)] = counter++;
        stack.push_back(root);
        onStack[static_cast<size_t>(root)] = 1;
        while (!frames.empty()) {
            // These references into frames dangle once frames grows. After the push below, the
            // loop continues at once and binds them again.
            auto& [v, at] = frames.back();
            const auto& succ = next[static_cast<size_t>(v)];
            if (at < succ.size()) {
                const int w = succ[at++];
                if (index[static_cast<size_t>(w)] < 0) {
                    index[static_cast<size_t>(w)] = low[static_cast<size_t>(w)] = counter++;
                    stack.push_back(w);
                    onStack[static_cast<size_t>(w)] = 1;
                    frames.push_back({w, 0});
                } else if (onStack[static_cast<size_t>(w)]) {
                    // A visited vertex still on the stack lies on the current chain, so its index
                    // can lower low. A vertex off the stack belongs to a finished component and is
                    // ignored.
                    low[static_cast<size_t>(v)] =
                        std::min(low[static_cast<size_t>(v)], index[static_cast<size_t>(w)]);
                }
                continue;
            }
            // Copied because pop_back destroys the frame the references point into.
            const int done = v;
            frames.pop_back();
            if (!frames.empty()) {
                const int parent = frames.back().first;
                // This is the step that follows a recursive call in the recursive form: the parent
                // inherits the child's low.
                low[static_cast<size_t>(parent)] =
                    std::min(low[static_cast<size_t>(parent)], low[static_cast<size_t>(done)]);
            }
            // Components are numbered in the order they finish. With edges 0→1, 1→0 and 1→2,
            // vertex 2 finishes first and gets 0, then vertices 0 and 1 both get 1.
            if (low[static_cast<size_t>(done)] == index[static_cast<size_t>(done)]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[static_cast<size_t>(w)] = 0;
                    comp[static_cast<size_t>(w)] = comps;
                } while (w != done);
                ++comps;
            }
        }
    }
    return comp;
}

}  // namespace document
