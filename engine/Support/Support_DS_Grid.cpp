// Grids: a width x height array of values with region, disk and statistics
// operations. Regions and disks are clipped to the grid.
#include "Base/Common.h"
#include "Code/Code_Conversion.h"
#include "Code/Code_GC.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds a grid as one row-major block of width times height values and runs cell, region and disk
// operations on it. Writes through the Apply methods end in DS_ApplyCellOp, which decides how
// strings and numbers combine. Queries hand a callback to VisitRegion or VisitDisk; it returns
// true to continue, and the searches return false at the first match. SetSize replaces the storage
// and is also the allocation step of Assign and Resize. Sort and Shuffle move values as raw bits,
// so ownership travels with them.
bool IsPlainString(const RValue* v) { return v->kind == uint32_t(RValueKind::String); }

double AsReal(const RValue* v) { return v->kind == uint32_t(RValueKind::Number) ? v->val : RValue_ToReal(v); }

// Releases the cell's old value before the number is written over it field by field.
void SetReal(RValue* cell, double d)
{
    RValue_Free(cell);
    cell->val = d;
    cell->flags = 0;
    cell->kind = uint32_t(RValueKind::Number);
}

}  // namespace

// Add joins two strings, but if just one side is a string the cell takes the new value: 5 plus "a"
// gives "a", and "a" plus 5 gives 5. Multiply leaves the cell alone when either side is a string,
// and an unknown operation changes nothing.
void DS_ApplyCellOp(int op, RValue* cell, const RValue* value)
{
    switch (op) {
    case DS_GRID_SET:
        *cell = *value;
        break;
    case DS_GRID_ADD: {
        const bool cs = IsPlainString(cell), vs = IsPlainString(value);
        if (cs && vs) {
            // Joined without a length limit (the text is the game's own).
            std::string joined = Value_StringOrEmpty(cell);
            joined += Value_StringOrEmpty(value);
            RValue_SetString(cell, joined.c_str());
        } else if (cs || vs) {
            *cell = *value;
        } else {
            // Both operands are read before SetReal frees the cell, so the value may be the cell
            // itself.
            SetReal(cell, AsReal(value) + AsReal(cell));
        }
        break;
    }
    case DS_GRID_MULTIPLY: {
        if (IsPlainString(cell) || IsPlainString(value)) break;
        SetReal(cell, AsReal(value) * AsReal(cell));
        break;
    }
    default:
        break;
    }
}

// Discards the old contents. False means the size was not allowed or the memory was refused, and
// the grid is then unchanged because the new block is obtained before the old one is released. A
// zero width or height is stored with no block at all.
bool CDS_Grid::SetSize(int width, int height)
{
    if (!DS_GridSizeAllowed(width, height)) return false;
    RValue* cells = nullptr;
    if (width > 0 && height > 0) {  // cleared storage: every cell is the number 0
        cells = static_cast<RValue*>(MEM_ALLOC_CLEAR(sizeof(RValue) * static_cast<size_t>(int64_t(width) * height)));
        // A block the system refuses leaves the grid as it was.
        if (cells == nullptr) return false;
    }
    // Widened to 64 bits before multiplying, so large dimensions cannot overflow an int.
    const int64_t old = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < old; ++i)
        RValue_Free(&m_pCells[i]);
    MEM_FREE(m_pCells);
    m_pCells = cells;
    m_width = width;
    m_height = height;
    return true;
}

// Makes no Valid test of its own, unlike ApplyAt, so callers pass coordinates inside the grid.
void CDS_Grid::SetCell(int x, int y, const RValue* value) { *Cell(x, y) = *value; }

// Fills the grid with the value; size and storage stay as they are.
void CDS_Grid::Clear(const RValue* value)
{
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        m_pCells[i] = *value;
}

void CDS_Grid::Assign(const CDS_Grid* source)
{
    // The source must not be null. If SetSize fails, the grid keeps its old size and contents.
    if (source == this || !SetSize(source->m_width, source->m_height)) return;
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        m_pCells[i] = source->m_pCells[i];
}

// Keeps the overlapping top-left part. Going from 3x2 to 2x4 keeps columns 0 and 1 of both rows,
// drops column 2, and leaves rows 2 and 3 at 0.
bool CDS_Grid::Resize(int width, int height)
{
    if (!DS_GridSizeAllowed(width, height)) return false;
    RValue* old = m_pCells;
    const int oldWidth = m_width, oldHeight = m_height;
    // The old block is detached so that SetSize sees an empty grid and does not free it. On
    // failure the three fields are put back.
    m_pCells = nullptr;
    m_width = m_height = 0;
    if (!SetSize(width, height)) {
        m_pCells = old;
        m_width = oldWidth;
        m_height = oldHeight;
        return false;
    }
    // The old block is indexed with its own width, since the row stride has changed with the
    // resize.
    for (int y = 0; y < height && y < oldHeight; ++y)
        for (int x = 0; x < width && x < oldWidth; ++x)
            *Cell(x, y) = old[x + int64_t(y) * oldWidth];
    for (int64_t i = 0, n = int64_t(oldWidth) * oldHeight; i < n; ++i)
        RValue_Free(&old[i]);
    MEM_FREE(old);
    return true;
}

void CDS_Grid::ApplyAt(int gridId, int op, int x, int y, const RValue* value)
{
    // The grid id serves only the message; a bad position is reported and nothing is written.
    if (!Valid(x, y)) {
        g_pOutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridId, x, y,
                                 m_width, m_height);
        return;
    }
    DS_ApplyCellOp(op, Cell(x, y), value);
}

void CDS_Grid::ApplyRegion(int op, int x1, int y1, int x2, int y2, const RValue* value)
{
    VisitRegion(x1, y1, x2, y2, [&](int x, int y) {
        DS_ApplyCellOp(op, Cell(x, y), value);
        return true;
    });
}

void CDS_Grid::ApplyDisk(int op, double xm, double ym, double r, const RValue* value)
{
    VisitDisk(xm, ym, r, [&](int x, int y) {
        DS_ApplyCellOp(op, Cell(x, y), value);
        return true;
    });
}

// Combines a rectangle of the source into this grid with its low corner at (x, y). The source
// corners may come in either order. Limits are held in 64 bits so that the sums below cannot
// overflow.
void CDS_Grid::ApplyGridRegion(int op, const CDS_Grid* source, int x1, int y1, int x2, int y2, int x, int y)
{
    int64_t ex = std::min<int64_t>(source->m_width - 1, std::max(x1, x2));
    int64_t ey = std::min<int64_t>(source->m_height - 1, std::max(y1, y2));
    int64_t sx = std::max(0, std::min(x1, x2));
    int64_t sy = std::max(0, std::min(y1, y2));
    int64_t dx = x, dy = y;
    // A negative target skips the source columns that would fall outside: with x = -2 and sx = 0,
    // copying starts at source column 2 and target column 0. Rows work the same way.
    if (dx < 0) {
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        dy = 0;
    }
    // The far edge is cut to fit the target. For target width 5, dx 3, sx 0 and ex 4, the last
    // column would be 7, so ex becomes 1 and two columns land at 3 and 4.
    if (ex + dx - sx > m_width - 1) ex = sx + m_width - dx - 1;
    if (ey + dy - sy > m_height - 1) ey = sy + m_height - dy - 1;
    if (ex < sx || ey < sy) return;
    // Copying within one grid stays safe: the walk runs away from the destination.
    const bool backX = sx < dx, backY = sy < dy;
    for (int64_t ci = 0; ci <= ex - sx; ++ci) {
        // Moving columns 0 to 2 one step right within a grid visits 2, 1, 0, so column 2 is read
        // before column 1 is written over it.
        const int64_t i = backX ? ex - ci : sx + ci;
        for (int64_t cj = 0; cj <= ey - sy; ++cj) {
            const int64_t j = backY ? ey - cj : sy + cj;
            const int64_t tx = dx + i - sx, ty = dy + j - sy;
            // These tests repeat the clipping for each cell before the indices are narrowed to
            // int.
            if (i < 0 || j < 0 || i >= source->m_width || j >= source->m_height) continue;
            if (tx < 0 || ty < 0 || tx >= m_width || ty >= m_height) continue;
            DS_ApplyCellOp(op, Cell(int(tx), int(ty)), source->Cell(int(i), int(j)));
        }
    }
}

// Shared by the four minimum and maximum queries. For a disk, a, b and c are centre and radius and
// d is ignored; otherwise the four are region corners, which survive the trip through double
// exactly. If no cell is visited, the result is left untouched.
void CDS_Grid::Extreme(RValue* out, bool max, const char* name, bool disk, double a, double b, double c, double d) const
{
    const RValue* best = nullptr;
    bool mixed = false;
    auto visit = [&](int x, int y) {
        const RValue* cell = Cell(x, y);
        if (best == nullptr) {
            best = cell;
            return true;
        }
        // In checked mode, each cell is compared in kind with the best so far; a string against a
        // non-string sets the flag, and one warning follows after the walk.
        if (DS_Registry.checkedMode) {
            const bool bestString = best->Kind() == RValueKind::String;
            if ((!bestString && cell->Kind() == RValueKind::String) || (bestString && cell->kind != best->kind))
                mixed = true;
        }
        const int cmp = DS_Compare(cell, best);
        // Strict comparison, so the first visited of several equal cells wins.
        if (max ? cmp > 0 : cmp < 0) best = cell;
        return true;
    };
    if (disk)
        VisitDisk(a, b, c, visit);
    else
        VisitRegion(int(a), int(b), int(c), int(d), visit);
    // The best cell is tracked by pointer and copied once, after the walk.
    if (best != nullptr) *out = *best;
    if (mixed) g_pOutputConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
}

// The caller supplies the name for the warning, while the disk variants pass fixed ones.
void CDS_Grid::GetMax(RValue* out, int x1, int y1, int x2, int y2, const char* name) const
{
    Extreme(out, true, name, false, x1, y1, x2, y2);
}
void CDS_Grid::GetMin(RValue* out, int x1, int y1, int x2, int y2, const char* name) const
{
    Extreme(out, false, name, false, x1, y1, x2, y2);
}
void CDS_Grid::GetDiskMax(RValue* out, double xm, double ym, double r) const
{
    Extreme(out, true, "ds_grid_get_disk_max", true, xm, ym, r, 0);
}
void CDS_Grid::GetDiskMin(RValue* out, double xm, double ym, double r) const
{
    Extreme(out, false, "ds_grid_get_disk_min", true, xm, ym, r, 0);
}

// Only cells of kind 0, plain numbers, count in both the sum and the divisor: 2, "a" and 4 give 6
// / 2 = 3. With no numbers the mean is 0, which also avoids dividing by zero.
void CDS_Grid::GetMean(RValue* out, int x1, int y1, int x2, int y2) const
{
    double sum = 0;
    int64_t n = 0;
    VisitRegion(x1, y1, x2, y2, [&](int x, int y) {
        if (Cell(x, y)->kind == 0) {
            sum += Cell(x, y)->val;
            ++n;
        }
        return true;
    });
    *out = RValue_Real(n > 0 ? sum / double(n) : 0.0);
}

// Same rule as GetMean, applied to the cells of a disk.
void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double r) const
{
    double sum = 0;
    int64_t n = 0;
    VisitDisk(xm, ym, r, [&](int x, int y) {
        if (Cell(x, y)->kind == 0) {
            sum += Cell(x, y)->val;
            ++n;
        }
        return true;
    });
    *out = RValue_Real(n > 0 ? sum / double(n) : 0.0);
}

// Unlike GetMean, it skips no cell: each goes through the argument reader, whatever its kind.
void CDS_Grid::GetSum(RValue* out, int x1, int y1, int x2, int y2) const
{
    double sum = 0;
    VisitRegion(x1, y1, x2, y2, [&](int x, int y) {
        // Each cell is read as the built-in reads a number argument (its
        // errors name argument 1 of the running built-in).
        RValue args[2] = {RValue_Undefined(), *Cell(x, y)};
        sum += KTGetReal(args, 1);
        RValue_Free(&args[1]);
        return true;
    });
    *out = RValue_Real(sum);
}

void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double r) const
{
    double sum = 0;
    VisitDisk(xm, ym, r, [&](int x, int y) {
        // Non-numbers are skipped here rather than converted as in GetSum, so 2, "3" and 4 sum to
        // 6.
        if (Cell(x, y)->kind == 0) sum += Cell(x, y)->val;
        return true;
    });
    *out = RValue_Real(sum);
}

namespace {

// 0: exists, 1: x, 2: y.
template <typename Visit> void Search(RValue* out, int what, Visit visit)
{
    *out = RValue_Real(what == 0 ? 0 : -1);
    // The callback passed in is called on a match; it overwrites the default of 0 or -1 and
    // returns false to end the walk. Without a match the default stands.
    visit([&](int x, int y) {
        *out = RValue_Real(what == 0 ? 1 : what == 1 ? x : y);
        return false;
    });
}

}  // namespace

// A differing cell makes the comparison true, so the walk goes on without calling found. An equal
// cell falls through to found, whose false stops it.
#define DS_GRID_SEARCH(Name, what)                                                                                     \
    void CDS_Grid::Name(RValue* out, int x1, int y1, int x2, int y2, const RValue* value) const                        \
    {                                                                                                                  \
        Search(out, what, [&](auto found) {                                                                            \
            VisitRegion(x1, y1, x2, y2,                                                                                \
                        [&](int x, int y) { return DS_Compare(Cell(x, y), value) != 0 || found(x, y); });              \
        });                                                                                                            \
    }
// The three searches walk a region alike, so X and Y describe the same first match: for a value at
// (3, 2) they give 1, 3 and 2.
DS_GRID_SEARCH(ValueExists, 0)
DS_GRID_SEARCH(ValueX, 1)
DS_GRID_SEARCH(ValueY, 2)
#undef DS_GRID_SEARCH

#define DS_GRID_DISK_SEARCH(Name, what)                                                                                \
    void CDS_Grid::Name(RValue* out, double xm, double ym, double r, const RValue* value) const                        \
    {                                                                                                                  \
        Search(out, what, [&](auto found) {                                                                            \
            VisitDisk(xm, ym, r, [&](int x, int y) { return DS_Compare(Cell(x, y), value) != 0 || found(x, y); });     \
        });                                                                                                            \
    }
DS_GRID_DISK_SEARCH(ValueDiskExists, 0)
DS_GRID_DISK_SEARCH(ValueDiskX, 1)
DS_GRID_DISK_SEARCH(ValueDiskY, 2)
#undef DS_GRID_DISK_SEARCH

void CDS_Grid::Sort(int column, int direction)
{
    // A column outside the grid, or fewer than two rows, leaves nothing to sort.
    if (column < 0 || column >= m_width || m_height <= 1) return;
    // Row numbers are sorted instead of rows. Column values 3, 1, 2 with direction 1 give the
    // order 1, 2, 0; a negative direction reverses the comparison, and 0 keeps the rows as they
    // are.
    std::vector<int> order(static_cast<size_t>(m_height));
    for (int i = 0; i < m_height; ++i)
        order[size_t(i)] = i;
    // The tolerant comparison is no strict order (texts that are not numbers
    // compare greater on either side), so a merge sort, which stays inside the
    // array whatever the comparison answers.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return DS_Compare(Cell(column, a), Cell(column, b)) * direction < 0; });
    // Whole rows are copied as bits in the new order. Each row appears once in the order, so every
    // slot of the uncleared block is filled.
    RValue* moved = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * static_cast<size_t>(int64_t(m_width) * m_height)));
    for (int row = 0; row < m_height; ++row)
        std::memcpy(static_cast<void*>(&moved[int64_t(row) * m_width]), Cell(0, order[size_t(row)]),
                    sizeof(RValue) * static_cast<size_t>(m_width));
    // Only the block is freed, not its values, as these now belong to the new block.
    MEM_FREE(m_pCells);
    m_pCells = moved;
}

void CDS_Grid::Shuffle()
{
    // Eight steps per cell, so a 4x3 grid takes 96. An empty grid takes none, and Random_Int is
    // never asked for a range of 0.
    for (int64_t step = 0, n = int64_t(8) * m_width * m_height; step < n; ++step) {
        const int x1 = int(Random_Int(m_width)), x2 = int(Random_Int(m_width));
        const int y1 = int(Random_Int(m_height)), y2 = int(Random_Int(m_height));
        // All four numbers are drawn before this test, so a skipped step uses as many as a swap.
        if (x1 == x2 && y1 == y2) continue;
        RValue t;
        // Values are exchanged as raw bits through t, so no copy is made and each value keeps a
        // single owner.
        std::memcpy(static_cast<void*>(&t), Cell(x1, y1), sizeof t);
        std::memcpy(static_cast<void*>(Cell(x1, y1)), Cell(x2, y2), sizeof t);
        std::memcpy(static_cast<void*>(Cell(x2, y2)), &t, sizeof t);
    }
}

void CDS_Grid::GatherGCRoots(GC_ObjectList* roots) const
{
    // Every cell is live, so the whole block is reported, with no count to stop at.
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        GC_CollectValueObject(&m_pCells[i], roots);
}

void CDS_Grid::MarkGCReferences(uint32_t* bitmap, int bitCount) const
{
    for (int64_t i = 0, n = int64_t(m_width) * m_height; i < n; ++i)
        GC_MarkValue(&m_pCells[i], bitmap, bitCount);
}
