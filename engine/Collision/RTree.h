// The collision R-tree: a two-dimensional Guttman R-tree over integer
// rectangles (inclusive bounds) holding instances, at most 6 and at least 2
// branches per node, with the quadratic split. Nodes come from blocks of a
// fixed size with a free list, so insertion and removal do not allocate in the
// common case; blocks are released only with the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;

struct RTreeRect
{
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const RTreeRect&) const = default;
};

// Inclusive rectangles overlap when they share a pixel.
inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b)
{
    return a.maxX >= b.minX && b.maxX >= a.minX && a.maxY >= b.minY && b.maxY >= a.minY;
}

class RTree
{
public:
    static constexpr int kMaxNodes = 6;
    static constexpr int kMinNodes = 2;

    // Answer false to end the search.
    using Callback = bool (*)(CInstance* found, void* user);

    explicit RTree(int nodesPerBlock = 1024);
    ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const RTreeRect& rect, CInstance* instance);
    // Finds the entry by its instance below the branches that overlap rect;
    // true when it was NOT found.
    bool Remove(const RTreeRect& rect, CInstance* instance);
    // Calls back for every entry overlapping rect (counting them); false when a callback stopped it.
    bool Search(const RTreeRect& rect, int* counter, Callback callback, void* user) const;
    // Calls back for every entry whose rectangle the line from (x1, y1) to (x2, y2) passes through.
    int SearchLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Callback callback, void* user) const;
    // The union of the root's branches.
    RTreeRect RootCover() const;
    int RootLevel() const;
    // Entries below the root (a walk; for tests and checks).
    int Count() const;
    // Nodes handed out and not freed (for tests).
    int NodesInUse() const { return m_inUse; }
    // Checks that every entry lies in its parents' rectangles and every non-root node holds 2..6 branches.
    bool Valid() const;

private:
    struct Node;
    struct Branch
    {
        RTreeRect rect;
        Node* child = nullptr;
        CInstance* data = nullptr;
    };
    struct Node
    {
        int count = 0;
        int level = -1;
        Branch branches[kMaxNodes];
        Node* nextFree = nullptr;
    };

    Node* Allocate();
    void Free(Node* node);
    bool InsertRec(const Branch& branch, Node* node, Node** newNode, int level);
    bool AddBranch(const Branch& branch, Node* node, Node** newNode);
    int PickBranch(const RTreeRect& rect, const Node* node) const;
    void SplitNode(Node* node, const Branch& branch, Node** newNode);
    bool RemoveRec(const RTreeRect& rect, CInstance* instance, Node* node, std::vector<Node*>& reinsert);
    void InsertAtLevel(const Branch& branch, int level);
    static RTreeRect NodeCover(const Node* node);
    static void DisconnectBranch(Node* node, int index);
    bool SearchRec(const Node* node, const RTreeRect& rect, int* counter, Callback callback, void* user) const;
    bool SearchLineRec(const Node* node, float x0, float y0, float dx, float dy, int* hits, Callback callback,
                       void* user) const;
    int CountRec(const Node* node) const;
    bool ValidRec(const Node* node, const RTreeRect* parent, bool root) const;

    static constexpr int kFirstBlock = 8;
    int m_nodesPerBlock;  // the largest block
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    int m_lastBlockSize = 0;
    int m_usedInLastBlock = 0;
    Node* m_free = nullptr;
    int m_inUse = 0;
    Node* m_root = nullptr;
};
