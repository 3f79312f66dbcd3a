// The collision R-tree (Guttman, quadratic split).
#include "Collision/RTree.h"

#include <algorithm>

namespace {

// Area of a rectangle in single precision; the inclusive bounds add nothing,
// so a one-pixel rectangle has area 0.
float Area(const RTreeRect& r) { return (float(r.maxX) - float(r.minX)) * (float(r.maxY) - float(r.minY)); }

RTreeRect Combine(const RTreeRect& a, const RTreeRect& b)
{
    return RTreeRect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                     std::max(a.maxY, b.maxY)};
}

bool Contains(const RTreeRect& outer, const RTreeRect& inner)
{
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

}  // namespace

// The root is there from the start as an empty leaf and is never null. Level 0 means leaf, and
// levels count upwards, so a growing tree need not renumber its nodes.
RTree::RTree(int nodesPerBlock) : m_nodesPerBlock(std::max(nodesPerBlock, 1))
{
    m_root = Allocate();
    m_root->level = 0;
}

RTree::~RTree() = default;

// Takes a freed node first, then the next one of the last block, then a new block. With a limit of
// 1024 the blocks hold 8, 16, 32 and so on up to 1024, then 1024 each.
RTree::Node* RTree::Allocate()
{
    Node* node = m_free;
    if (node != nullptr) {
        // Read before the node is reset below, which wipes the link.
        m_free = node->nextFree;
    } else {
        if (m_blocks.empty() || m_usedInLastBlock == m_lastBlockSize) {
            // Blocks start small and double up to the full size, so the many
            // rooms that hold a few instances (or none) stay cheap to make.
            m_lastBlockSize = m_blocks.empty() ? std::min(kFirstBlock, m_nodesPerBlock)
                                               : std::min(m_lastBlockSize * 2, m_nodesPerBlock);
            // Growing m_blocks moves just the owning pointers; the nodes stay where they are, so
            // Node pointers held in the tree remain valid.
            m_blocks.push_back(std::make_unique<Node[]>(size_t(m_lastBlockSize)));
            m_usedInLastBlock = 0;
        }
        node = &m_blocks.back()[size_t(m_usedInLastBlock++)];
    }
    *node = Node{};
    ++m_inUse;
    return node;
}

// The memory stays in its block for reuse. The branches are not followed, so they must have been
// moved elsewhere first.
void RTree::Free(Node* node)
{
    node->nextFree = m_free;
    m_free = node;
    --m_inUse;
}

// Needs at least one branch; on an empty node it would return whatever rectangle the first slot
// holds.
RTreeRect RTree::NodeCover(const Node* node)
{
    RTreeRect cover = node->branches[0].rect;
    for (int i = 1; i < node->count; ++i)
        cover = Combine(cover, node->branches[i].rect);
    return cover;
}

// An empty tree gives 0,0,0,0, which as an inclusive rectangle is the pixel at the origin, not an
// empty area.
RTreeRect RTree::RootCover() const { return m_root->count > 0 ? NodeCover(m_root) : RTreeRect{}; }
int RTree::RootLevel() const { return m_root->level; }

// Inserting an instance twice makes two entries, and Remove takes out one per call.
void RTree::Insert(const RTreeRect& rect, CInstance* instance)
{
    Branch branch;
    branch.rect = rect;
    branch.data = instance;
    InsertAtLevel(branch, 0);
}

// level is that of the node that receives the branch: 0 for an instance, higher when Remove puts
// back a subtree. Hanging a subtree at its former level keeps the leaves at one depth.
void RTree::InsertAtLevel(const Branch& branch, int level)
{
    Node* newNode = nullptr;
    if (InsertRec(branch, m_root, &newNode, level)) {
        // The root split: a new root one level higher holds both halves.
        Node* root = Allocate();
        root->level = m_root->level + 1;
        Branch a;
        a.rect = NodeCover(m_root);
        a.child = m_root;
        // The null newNode is fine, as a fresh root takes two of its six branches and cannot
        // split.
        AddBranch(a, root, nullptr);
        Branch b;
        b.rect = NodeCover(newNode);
        b.child = newNode;
        AddBranch(b, root, nullptr);
        m_root = root;
    }
}

// True when node was split; *newNode then holds the second half, which the caller must hang beside
// node.
bool RTree::InsertRec(const Branch& branch, Node* node, Node** newNode, int level)
{
    if (node->level > level) {
        const int index = PickBranch(branch.rect, node);
        Node* other = nullptr;
        if (!InsertRec(branch, node->branches[index].child, &other, level)) {
            // Without a split the child only gained the new rectangle, so widening its cover is
            // enough.
            node->branches[index].rect = Combine(branch.rect, node->branches[index].rect);
            return false;
        }
        // A split took branches away from the child, so its cover may have shrunk and is computed
        // anew. This precedes AddBranch, which may split this node and copy its branches.
        node->branches[index].rect = NodeCover(node->branches[index].child);
        Branch split;
        split.rect = NodeCover(other);
        split.child = other;
        return AddBranch(split, node, newNode);
    }
    return AddBranch(branch, node, newNode);
}

bool RTree::AddBranch(const Branch& branch, Node* node, Node** newNode)
{
    if (node->count < kMaxNodes) {
        node->branches[node->count++] = branch;
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

// Picks the branch whose area grows least, then the smaller one, then the first. For a new
// 12,2..14,4, a branch 0,0..10,10 grows from 100 to 140 and a branch 20,0..30,10 from 100 to 180,
// so the first is taken.
int RTree::PickBranch(const RTreeRect& rect, const Node* node) const
{
    int best = 0;
    float bestIncrease = 0.0f, bestArea = 0.0f;
    for (int i = 0; i < node->count; ++i) {
        const RTreeRect& current = node->branches[i].rect;
        const float area = Area(current);
        const float increase = Area(Combine(rect, current)) - area;
        if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
            best = i;
            bestIncrease = increase;
            bestArea = area;
        }
    }
    return best;
}

// Shares seven branches, six from the full node and the new one, between node and a new node of
// the same level. node keeps group 0, so its parent's pointer stays good but the parent's
// rectangle for it must be recomputed.
void RTree::SplitNode(Node* node, const Branch& branch, Node** newNode)
{
    constexpr int total = kMaxNodes + 1;
    Branch all[total];
    for (int i = 0; i < kMaxNodes; ++i)
        all[i] = node->branches[i];
    all[kMaxNodes] = branch;

    int group[total];
    std::fill(group, group + total, -1);
    int count[2] = {0, 0};
    RTreeRect cover[2];
    float area[2] = {0.0f, 0.0f};
    auto classify = [&](int i, int g) {
        group[i] = g;
        // The first member sets the cover; combining it with the default 0,0,0,0 would stretch it
        // to the origin.
        cover[g] = count[g] == 0 ? all[i].rect : Combine(all[i].rect, cover[g]);
        area[g] = Area(cover[g]);
        ++count[g];
    };

    // Seeds: the pair that would waste the most area together.
    int seed0 = 0, seed1 = 1;
    // Waste can be negative: two equal rectangles of area 100 give 100 - 100 - 100 = -100. The
    // first flag makes sure a real pair is taken even when no waste exceeds 0.
    float worst = 0.0f;
    bool first = true;
    for (int i = 0; i < total - 1; ++i) {
        for (int j = i + 1; j < total; ++j) {
            const float waste = Area(Combine(all[i].rect, all[j].rect)) - Area(all[i].rect) - Area(all[j].rect);
            if (first || waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
                first = false;
            }
        }
    }
    classify(seed0, 0);
    classify(seed1, 1);

    // Stops once a group has 7 - 2 = 5 branches, so that the other can still reach the minimum of
    // 2.
    while (count[0] + count[1] < total && count[0] < total - kMinNodes && count[1] < total - kMinNodes) {
        int chosen = -1, chosenGroup = 0;
        float biggest = -1.0f;
        for (int i = 0; i < total; ++i) {
            if (group[i] != -1) continue;
            const float growth0 = Area(Combine(all[i].rect, cover[0])) - area[0];
            const float growth1 = Area(Combine(all[i].rect, cover[1])) - area[1];
            // The branch that cares most about its group goes first: growths of 40 and 90 give a
            // difference of 50 in favour of group 0. Equal differences go to the group with fewer
            // members.
            float diff = growth1 - growth0;
            int preferred = 0;
            if (diff < 0.0f) {
                diff = -diff;
                preferred = 1;
            }
            if (diff > biggest) {
                biggest = diff;
                chosen = i;
                chosenGroup = preferred;
            } else if (diff == biggest && count[preferred] < count[chosenGroup]) {
                chosen = i;
                chosenGroup = preferred;
            }
        }
        classify(chosen, chosenGroup);
    }
    if (count[0] + count[1] < total) {
        // Reached with 5 branches in one group and 1 in the other; the last one goes to the
        // smaller group.
        const int rest = count[0] >= total - kMinNodes ? 1 : 0;
        for (int i = 0; i < total; ++i)
            if (group[i] == -1) classify(i, rest);
    }

    const int level = node->level;
    Node* other = Allocate();
    other->level = level;
    node->count = 0;
    for (int i = 0; i < total; ++i) {
        if (group[i] == 0)
            node->branches[node->count++] = all[i];
        else
            other->branches[other->count++] = all[i];
    }
    *newNode = other;
}

// Fills the gap with the last branch, so the order changes and a loop over the node must not
// simply carry on afterwards.
void RTree::DisconnectBranch(Node* node, int index)
{
    node->branches[index] = node->branches[node->count - 1];
    --node->count;
}

bool RTree::Remove(const RTreeRect& rect, CInstance* instance)
{
    std::vector<Node*> reinsert;
    if (RemoveRec(rect, instance, m_root, reinsert)) return true;
    // Nodes left with too few branches were cut off whole. Their branches go back in at the level
    // they came from, and only then is the node freed.
    for (Node* node : reinsert) {
        for (int i = 0; i < node->count; ++i)
            InsertAtLevel(node->branches[i], node->level);
        Free(node);
    }
    // Lowered after the reinsertions, which need the old levels to exist. One step is enough,
    // since a node below the root has at least two branches.
    if (m_root->count == 1 && m_root->level > 0) {
        Node* old = m_root;
        m_root = old->branches[0].child;
        Free(old);
    }
    return false;
}

bool RTree::RemoveRec(const RTreeRect& rect, CInstance* instance, Node* node, std::vector<Node*>& reinsert)
{
    if (node->level == 0) {
        for (int i = 0; i < node->count; ++i) {
            // Leaves compare the instance alone. The rectangle just narrows the way down, so it
            // need not equal the stored one, only overlap the branches above the entry.
            if (node->branches[i].data == instance) {
                DisconnectBranch(node, i);
                return false;
            }
        }
        return true;
    }
    for (int i = 0; i < node->count; ++i) {
        if (!RTreeRect_Overlap(rect, node->branches[i].rect)) continue;
        Node* child = node->branches[i].child;
        if (!RemoveRec(rect, instance, child, reinsert)) {
            // A child with two branches that loses one falls below the minimum, so it is detached
            // and the remaining branch is put back by Remove. Otherwise its rectangle shrinks to
            // fit.
            if (child->count >= kMinNodes) {
                node->branches[i].rect = NodeCover(child);
            } else {
                reinsert.push_back(child);
                DisconnectBranch(node, i);
            }
            return false;
        }
    }
    return true;
}

bool RTree::Search(const RTreeRect& rect, int* counter, Callback callback, void* user) const
{
    return SearchRec(m_root, rect, counter, callback, user);
}

// A stop passes up through each level as false. The callback must not insert or remove, since the
// nodes being walked could be split or freed. With a null callback the search just counts.
bool RTree::SearchRec(const Node* node, const RTreeRect& rect, int* counter, Callback callback, void* user) const
{
    for (int i = 0; i < node->count; ++i) {
        const Branch& b = node->branches[i];
        if (!RTreeRect_Overlap(rect, b.rect)) continue;
        if (node->level > 0) {
            if (!SearchRec(b.child, rect, counter, callback, user)) return false;
        } else {
            if (counter != nullptr) ++*counter;
            if (callback != nullptr && !callback(b.data, user)) return false;
        }
    }
    return true;
}

int RTree::SearchLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Callback callback, void* user) const
{
    float ax = float(x1), ay = float(y1), bx = float(x2), by = float(y2);
    // Going from left to right makes dx zero or more, which the edge formulas below rely on.
    if (bx < ax) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    int hits = 0;
    SearchLineRec(m_root, ax, ay, bx - ax, by - ay, &hits, callback, user);
    return hits;
}

bool RTree::SearchLineRec(const Node* node, float x0, float y0, float dx, float dy, int* hits, Callback callback,
                          void* user) const
{
    for (int i = 0; i < node->count; ++i) {
        const Branch& b = node->branches[i];
        const float minX = float(b.rect.minX), minY = float(b.rect.minY);
        const float maxX = float(b.rect.maxX), maxY = float(b.rect.maxY);
        if (x0 >= maxX + 1.0f || x0 + dx < minX || std::min(y0, y0 + dy) >= maxY + 1.0f) continue;
        // l is the line's y where it enters the box's columns, e further down its y where it
        // leaves them. The added 1 treats bounds as whole pixels and keeps the divisor from being
        // 0 on a vertical line.
        const float l = x0 < minX ? y0 + (dy + 1.0f) / (dx + 1.0f) * (minX - x0) : y0;
        if (minY > std::max(y0, y0 + dy)) continue;
        float e = y0 + dy;
        if (x0 + dx > maxX) e += (e - l + 1.0f) / (x0 + dx - std::max(minX, x0) + 1.0f) * (maxX - x0 - dx);
        // Rejects a line passing wholly above or below the box within its columns. From 0,0 to
        // 20,20 against x 10..12, y 0..2: l is 10 and e is 20 - 8 = 12, both at or past 3, so it
        // misses although the ranges overlap.
        if ((l < minY && e < minY) || (l >= maxY + 1.0f && e >= maxY + 1.0f)) continue;
        if (node->level > 0) {
            if (!SearchLineRec(b.child, x0, y0, dx, dy, hits, callback, user)) return false;
        } else {
            ++*hits;
            if (callback != nullptr && !callback(b.data, user)) return false;
        }
    }
    return true;
}

int RTree::Count() const { return CountRec(m_root); }

int RTree::CountRec(const Node* node) const
{
    if (node->level == 0) return node->count;
    int n = 0;
    for (int i = 0; i < node->count; ++i)
        n += CountRec(node->branches[i].child);
    return n;
}

bool RTree::Valid() const { return ValidRec(m_root, nullptr, true); }

// The root may hold fewer than two branches. Requiring each child to be exactly one level lower
// also proves that the leaves lie at the same depth. A parent rectangle may be larger than its
// child's cover, but not smaller.
bool RTree::ValidRec(const Node* node, const RTreeRect* parent, bool root) const
{
    if (!root && (node->count < kMinNodes || node->count > kMaxNodes)) return false;
    for (int i = 0; i < node->count; ++i) {
        const Branch& b = node->branches[i];
        if (parent != nullptr && !Contains(*parent, b.rect)) return false;
        if (node->level > 0) {
            if (b.child == nullptr || b.child->level != node->level - 1) return false;
            if (!(NodeCover(b.child) == b.rect) && !Contains(b.rect, NodeCover(b.child))) return false;
            if (!ValidRec(b.child, &b.rect, false)) return false;
        }
    }
    return true;
}
