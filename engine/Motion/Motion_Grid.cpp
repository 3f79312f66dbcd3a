// Motion-planning grids and the breadth-first grid search.
#include "Motion/Motion_Grid.h"

#include "Code/Code_Error.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics_API/VertexBuilderM.h"
#include "Path/Path_Class.h"
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <memory>

// Keeps a table of rectangular occupancy grids addressed by integer id, and searches them
// breadth-first for a route that is written into a path. The code here stores -1 in a blocked cell
// and 0 in a free one; a search temporarily writes positive step labels into those same cells and
// sets them back to 0 before it returns. Callers create a grid, block cells singly, by rectangle
// or from an instance's bounding box, then ask for a path. Pixel coordinates are converted to
// cells from the grid's left, top and cell size.
MotionPotentialSettings Motion_Potential;

namespace {

struct GridTable
{
    // The position in this vector is the grid id. A destroyed grid leaves a null slot, so the ids
    // of the others do not shift.
    std::vector<std::unique_ptr<CGrid>> grids;
    // The search queue, shared by all grids (searches never nest).
    std::vector<int32_t> queue;
};
GridTable s_grids;

struct CellRange
{
    // Both ends are inclusive. A range with x0 > x1 or y0 > y1 covers no cells, and the loops over
    // it simply do not run.
    int x0, x1, y0, y1;
};

// Accepts the corners in either order. With left 0, width 32 and 10 columns, x from 40 to 100
// gives columns 1 to 3. An empty grid gives x1 or y1 of -1, hence no cells.
CellRange RangeOf(const CGrid& g, int x1, int y1, int x2, int y2)
{
    // Widened to 64 bits so that subtracting the grid origin from a distant coordinate cannot
    // overflow.
    const int64_t xmin = std::min(x1, x2), xmax = std::max(x1, x2);
    const int64_t ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    CellRange r;
    r.x0 = int(std::max<int64_t>(0, (xmin - g.m_left) / g.m_cellWidth));
    r.x1 = int(std::min<int64_t>(g.m_h - 1, (xmax - g.m_left) / g.m_cellWidth));
    r.y0 = int(std::max<int64_t>(0, (ymin - g.m_top) / g.m_cellHeight));
    r.y1 = int(std::min<int64_t>(g.m_v - 1, (ymax - g.m_top) / g.m_cellHeight));
    return r;
}

void FillRectangle(int id, int x1, int y1, int x2, int y2, int32_t value)
{
    CGrid* g = MotionGrid_Get(id);
    if (g == nullptr) return;
    const CellRange r = RangeOf(*g, x1, y1, x2, y2);
    for (int x = r.x0; x <= r.x1; ++x)
        for (int y = r.y0; y <= r.y1; ++y)
            g->m_cells[size_t(g->Index(x, y))] = value;
}

// Tests pixels, not cells, because integer division truncates toward zero: a point 3 pixels left
// of the grid would otherwise land in column 0. The far edge is excluded, so 4 columns of 32 from
// left 0 accept x = 127 but not 128.
bool InArea(const CGrid& g, int x, int y)
{
    return x >= g.m_left && int64_t(x) < int64_t(g.m_left) + int64_t(g.m_h) * g.m_cellWidth && y >= g.m_top &&
           int64_t(y) < int64_t(g.m_top) + int64_t(g.m_v) * g.m_cellHeight;
}

}  // namespace

// Cell sizes are raised to at least 1 because other functions divide by them. Members initialise
// in declaration order, so m_h and m_v must be declared before m_cells, whose size uses them.
CGrid::CGrid(int left, int top, int h, int v, int cellWidth, int cellHeight)
    : m_left(left), m_top(top), m_cellWidth(std::max(cellWidth, 1)), m_cellHeight(std::max(cellHeight, 1)),
      m_h(std::max(h, 0)), m_v(std::max(v, 0)), m_cells(size_t(m_h) * size_t(m_v), 0)
{
}

int MotionGrid_Create(int left, int top, int h, int v, int cellWidth, int cellHeight)
{
    // A grid larger than this many cells is made empty rather than exhaust memory.
    constexpr int64_t kMaxCells = int64_t(1) << 26;
    // The product is taken in 64 bits so it cannot wrap before the comparison. 8192 by 8192 is
    // exactly the limit and is kept; one more column gives an empty grid that still gets a valid
    // id.
    if (int64_t(std::max(h, 0)) * int64_t(std::max(v, 0)) > kMaxCells) h = v = 0;
    auto grid = std::make_unique<CGrid>(left, top, h, v, cellWidth, cellHeight);
    // The lowest empty slot is reused first, so an id held after its grid was destroyed may later
    // refer to a different grid.
    for (size_t i = 0; i < s_grids.grids.size(); ++i) {
        if (!s_grids.grids[i]) {
            s_grids.grids[i] = std::move(grid);
            return int(i);
        }
    }
    s_grids.grids.push_back(std::move(grid));
    return int(s_grids.grids.size()) - 1;
}

// Returns null for a negative id, one past the table or a destroyed grid. The table keeps
// ownership, so the pointer dangles once the grid is destroyed.
CGrid* MotionGrid_Get(int id)
{
    if (id < 0 || size_t(id) >= s_grids.grids.size()) return nullptr;
    return s_grids.grids[size_t(id)].get();
}

void MotionGrid_Destroy(int id)
{
    if (MotionGrid_Get(id) != nullptr) s_grids.grids[size_t(id)].reset();
}

// Replaces the whole table, including the search queue, so the next grid created gets id 0 again.
void MotionGrid_FreeAll() { s_grids = GridTable{}; }

void Motion_Reset()
{
    MotionGrid_FreeAll();
    Motion_Potential = MotionPotentialSettings{};
}

int MotionGrid_CountUsed()
{
    // Null slots left by destroyed grids are skipped, so the result can be smaller than the
    // highest id.
    return int(std::count_if(s_grids.grids.begin(), s_grids.grids.end(), [](const auto& g) { return g != nullptr; }));
}

void MotionGrid_AddCell(int id, int x, int y)
{
    CGrid* g = MotionGrid_Get(id);
    if (g != nullptr && g->Inside(x, y)) g->m_cells[size_t(g->Index(x, y))] = -1;
}

void MotionGrid_ClearCell(int id, int x, int y)
{
    CGrid* g = MotionGrid_Get(id);
    if (g != nullptr && g->Inside(x, y)) g->m_cells[size_t(g->Index(x, y))] = 0;
}

// A missing grid or an outside position reads as -1, the same value as a blocked cell.
int MotionGrid_GetCell(int id, int x, int y)
{
    CGrid* g = MotionGrid_Get(id);
    if (g == nullptr || !g->Inside(x, y)) return -1;
    return g->m_cells[size_t(g->Index(x, y))];
}

void MotionGrid_AddRectangle(int id, int x1, int y1, int x2, int y2) { FillRectangle(id, x1, y1, x2, y2, -1); }
void MotionGrid_ClearRectangle(int id, int x1, int y1, int x2, int y2) { FillRectangle(id, x1, y1, x2, y2, 0); }

void MotionGrid_ClearAll(int id)
{
    if (CGrid* g = MotionGrid_Get(id)) std::fill(g->m_cells.begin(), g->m_cells.end(), 0);
}

void MotionGrid_ToDSGrid(int id, int dsGrid)
{
    const CGrid* g = MotionGrid_Get(id);
    CDS_Grid* out = DS_Registry.grids.Get(dsGrid);
    if (g == nullptr || out == nullptr) {
        Error_ReportRuntime("Invalid source or destination grid", false);
        return;
    }
    // Sizes must match exactly; on a mismatch the destination is left untouched rather than partly
    // filled.
    if (g->m_h != out->Width() || g->m_v != out->Height()) {
        Error_ReportRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int y = 0; y < g->m_v; ++y)
        for (int x = 0; x < g->m_h; ++x) {
            const RValue v = RValue_Real(g->m_cells[size_t(g->Index(x, y))]);
            out->SetCell(x, y, &v);
        }
}

// Only ever blocks cells, never frees them, so a moved instance leaves its old cells blocked until
// they are cleared.
void MotionGrid_AddInstance(int id, CInstance* instance, bool precise)
{
    CGrid* g = MotionGrid_Get(id);
    if (g == nullptr || instance == nullptr) return;
    // The box must be current before it is read, since it decides which cells are considered.
    instance->RefreshBoundingBox();
    const InstanceBBox& b = instance->m_bbox;
    const CellRange r = RangeOf(*g, b.left, b.top, b.right, b.bottom);
    // Only a precise sprite of the instance's own (no separate mask) is tested cell by cell.
    const CSprite* own = Sprite_Get(instance->m_spriteIndex);
    const bool ownPreciseSprite = instance->m_maskIndex < 0 && own != nullptr && own->m_precise;
    for (int x = r.x0; x <= r.x1; ++x) {
        for (int y = r.y0; y <= r.y1; ++y) {
            int32_t& cell = g->m_cells[size_t(g->Index(x, y))];
            // Without a precise test, every cell the bounding box touches is blocked.
            if (!precise && !ownPreciseSprite) {
                cell = -1;
                continue;
            }
            // A cell that is already blocked cannot change, so the collision test is skipped.
            if (cell == -1) continue;
            const float cx = float(g->m_left + x * g->m_cellWidth), cy = float(g->m_top + y * g->m_cellHeight);
            // The far corner is the cell's last pixel, hence the minus 1: a 32-pixel cell starting
            // at 64 is tested from 64 to 95 and does not reach into its neighbour.
            if (instance->CollisionRectangle(cx, cy, cx + float(g->m_cellWidth - 1), cy + float(g->m_cellHeight - 1),
                                             true))
                cell = -1;
        }
    }
}

void MotionGrid_Draw(int id)
{
    CGrid* g = MotionGrid_Get(id);
    if (g == nullptr) return;
    const float depth = Draw_State.depth;
    // Only the top byte of the current draw colour is used; the rest is chosen per cell by whether
    // it is blocked.
    const uint32_t alpha = Draw_State.colour & 0xFF000000u;
    for (int x = 0; x < g->m_h; ++x) {
        for (int y = 0; y < g->m_v; ++y) {
            const uint32_t colour = alpha | (g->m_cells[size_t(g->Index(x, y))] == -1 ? 0x0000FFu : 0x008000u);
            const float x1 = float(g->m_left + x * g->m_cellWidth), y1 = float(g->m_top + y * g->m_cellHeight);
            const float x2 = x1 + float(g->m_cellWidth), y2 = y1 + float(g->m_cellHeight);
            auto* v = static_cast<VertexColour*>(VertexBuilder_Reserve(PR_TRIANGLELIST, nullptr, VF_COLOUR, 6));
            // Gives up on the remaining cells when no vertex space is returned.
            if (v == nullptr) return;
            v[0] = VertexColour{x1, y1, depth, colour};
            v[1] = VertexColour{x2, y1, depth, colour};
            v[2] = VertexColour{x2, y2, depth, colour};
            v[3] = VertexColour{x2, y2, depth, colour};
            v[4] = VertexColour{x1, y2, depth, colour};
            v[5] = VertexColour{x1, y1, depth, colour};
        }
    }
}

// Returns false and leaves the path unchanged when no route exists. Cells are labelled outward
// from the start, then followed back from the goal. In an open grid without diagonals, going from
// cell (0,0) to (2,1) labels the start 1 and the goal 4, for three steps.
bool MotionGrid_FindPath(int id, CPath* path, int xs, int ys, int xg, int yg, bool diagonal)
{
    CGrid* grid = MotionGrid_Get(id);
    if (grid == nullptr || path == nullptr) return false;
    CGrid& g = *grid;
    std::vector<int32_t>& queue = s_grids.queue;
    queue.clear();
    if (!InArea(g, xs, ys) || !InArea(g, xg, yg)) return false;
    const int sx = (xs - g.m_left) / g.m_cellWidth, sy = (ys - g.m_top) / g.m_cellHeight;
    const int gx = (xg - g.m_left) / g.m_cellWidth, gy = (yg - g.m_top) / g.m_cellHeight;
    auto cell = [&](int x, int y) -> int32_t& { return g.m_cells[size_t(g.Index(x, y))]; };
    // All the early exits come before any label is written, so they have nothing to restore.
    if (cell(sx, sy) == -1 || cell(gx, gy) == -1) return false;

    // A labelled cell is no longer 0, so this also rejects visited cells and no separate visited
    // set is needed.
    auto freeAt = [&](int x, int y) { return g.Inside(x, y) && cell(x, y) == 0; };
    cell(sx, sy) = 1;
    queue.push_back(g.Index(sx, sy));
    bool found = false;
    // Indexing is used because visit appends during the loop and may reallocate the vector. Cells
    // are labelled when queued, so each enters at most once and the loop ends.
    for (size_t head = 0; head < queue.size(); ++head) {
        const int c = queue[head];
        // Undoes the column-by-column index, x * m_v + y: with m_v = 5, index 13 is column 2, row
        // 3.
        const int cx = c / g.m_v, cy = c % g.m_v;
        if (cx == gx && cy == gy) {
            found = true;
            break;
        }
        const int32_t w = cell(cx, cy) + 1;
        // All eight flags are taken before any visit. Labelling the left cell first would make it
        // look occupied and wrongly rule out the diagonals beside it.
        const bool left = freeAt(cx - 1, cy), right = freeAt(cx + 1, cy);
        const bool up = freeAt(cx, cy - 1), down = freeAt(cx, cy + 1);
        const bool downLeft = freeAt(cx - 1, cy + 1), upLeft = freeAt(cx - 1, cy - 1);
        const bool downRight = freeAt(cx + 1, cy + 1), upRight = freeAt(cx + 1, cy - 1);
        auto visit = [&](bool free, int x, int y) {
            if (!free) return;
            cell(x, y) = w;
            queue.push_back(g.Index(x, y));
        };
        visit(left, cx - 1, cy);
        visit(right, cx + 1, cy);
        visit(up, cx, cy - 1);
        visit(down, cx, cy + 1);
        if (diagonal) {
            // A diagonal step also needs both cells beside it to be free, so the search does not
            // squeeze past a blocked corner.
            visit(downLeft && down && left, cx - 1, cy + 1);
            visit(upLeft && up && left, cx - 1, cy - 1);
            visit(downRight && down && right, cx + 1, cy + 1);
            visit(upRight && up && right, cx + 1, cy - 1);
        }
    }

    if (found) {
        path->Clear();
        path->SetKind(0);
        path->SetClosed(false);
        path->AddPoint(float(xg), float(yg), 100.0f);
        int x = gx, y = gy;
        // The four straight steps come first, so a limit of 4 excludes diagonals, and straight
        // steps win ties when all 8 are tried.
        static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        const int directions = diagonal ? 8 : 4;
        while (!(x == sx && y == sy)) {
            const int32_t label = cell(x, y);
            bool moved = false;
            for (int k = 0; k < directions && !moved; ++k) {
                const int nx = x + kSteps[k][0], ny = y + kSteps[k][1];
                // Labels drop by one per step, so the walk must end. The label > 1 test matters
                // because a label of 1 would otherwise match unvisited cells holding 0.
                if (g.Inside(nx, ny) && cell(nx, ny) == label - 1 && label > 1) {
                    x = nx;
                    y = ny;
                    moved = true;
                }
            }
            if (!moved) break;  // cannot happen with a consistent labelling
            // Leaves before adding the start cell's centre, because the exact start point is added
            // after the loop.
            if (x == sx && y == sy) break;
            // Intermediate points are cell centres: column 2 with left 0 and width 32 gives 64 +
            // 16 = 80.
            path->AddPoint(float(g.m_left + x * g.m_cellWidth + g.m_cellWidth / 2),
                           float(g.m_top + y * g.m_cellHeight + g.m_cellHeight / 2), 100.0f);
        }
        path->AddPoint(float(xs), float(ys), 100.0f);
        // Points were gathered from goal to start. If both lie in one cell, the path is just the
        // two exact points.
        path->Reverse();
    }
    // Turns labels back into free cells while leaving -1 alone. Without this, the next search
    // would treat them as occupied.
    for (int32_t& c : g.m_cells)
        if (c > 0) c = 0;
    return found;
}
