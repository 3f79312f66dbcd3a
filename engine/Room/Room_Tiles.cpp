// The legacy tile array of a working room (rooms that draw tiles without tile
// layers) and the per-frame scrolling of the legacy backgrounds.
#include "Room/Room_Class.h"

#include <cstdlib>
#include <cstring>

namespace {

// A tile's rectangle: x from min(x, x + width * xscale) up to the max, without it.
bool Contains(const RoomTile& t, float x, float y)
{
    // With x 100, width 32 and xscale -1 the ends are 100 and 68, and the swap makes the range 68
    // up to but not including 100. A scale of 0 leaves an empty range that contains no point.
    float x1 = t.x, x2 = t.x + static_cast<float>(t.width) * t.xscale;
    float y1 = t.y, y2 = t.y + static_cast<float>(t.height) * t.yscale;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    return x1 <= x && x < x2 && y1 <= y && y < y2;
}

}  // namespace

// Appends a copy under a fresh id and returns its index. The argument must not refer to an element
// of m_pTiles, because growing may move the array before the copy is made. Pointers into the array
// held elsewhere go stale for the same reason.
int CRoom::AddTile(const RoomTile& tile)
{
    if (m_pTiles == nullptr) m_tileCount = 0;
    if (m_tileCount >= m_tileCapacity || m_pTiles == nullptr) {
        // Room for ten more tiles is added at a time, so most appends need no reallocation. With a
        // null array realloc acts as malloc, which covers the first tile.
        const int capacity = m_tileCount + 10;
        auto* grown = static_cast<RoomTile*>(std::realloc(static_cast<void*>(m_pTiles), sizeof(RoomTile) * capacity));
        if (grown == nullptr) std::abort();
        m_pTiles = grown;
        m_tileCapacity = capacity;
    }
    const int index = m_tileCount++;
    m_pTiles[index] = tile;
    // The id in the passed tile is overwritten with the next one, and the stored last id moves
    // along with it, so the following tile gets a different number.
    m_pTiles[index].id = Room_GetLastTileId() + 1;
    Room_SetLastTileId(m_pTiles[index].id);
    m_tileHint = index;
    return index;
}

int CRoom::FindTile(int id)
{
    const int count = TileCount();
    // The hint may be out of date after deletions or sorting, so both its range and the id at that
    // place are checked. A stale hint costs only the scan below.
    if (m_tileHint >= 0 && m_tileHint < count && m_pTiles[m_tileHint].id == id) return m_tileHint;
    for (int i = 0; i < count; ++i)
        if (m_pTiles[i].id == id) {
            m_tileHint = i;
            return i;
        }
    return -1;
}

void CRoom::DeleteTileAt(int index)
{
    const int count = TileCount();
    if (index < 0 || index >= count) return;
    // The later tiles move down one place, which keeps their order; the ranges overlap, so memcpy
    // would not do. Deleting index 1 of 4 moves 2 tiles.
    std::memmove(static_cast<void*>(&m_pTiles[index]), &m_pTiles[index + 1],
                 sizeof(RoomTile) * static_cast<size_t>(count - index - 1));
    // Removing the last tile releases the array and clears pointer and capacity together, so
    // AddTile starts afresh.
    if (--m_tileCount == 0) {
        std::free(m_pTiles);
        m_pTiles = nullptr;
        m_tileCapacity = 0;
    }
}

namespace {

// Removes every tile that keep() refuses, in one pass that keeps the order.
template <typename Keep> void Compact(CRoom& room, Keep keep)
{
    int kept = 0;
    // kept never exceeds i, so a tile is not overwritten before it is tested. With tiles A, B, C
    // and B refused, C moves to index 1 and the count becomes 2.
    for (int i = 0; i < room.TileCount(); ++i)
        if (keep(room.m_pTiles[i])) room.m_pTiles[kept++] = room.m_pTiles[i];
    if (room.m_pTiles == nullptr) return;
    room.m_tileCount = kept;
    if (kept == 0) {
        std::free(room.m_pTiles);
        room.m_pTiles = nullptr;
        room.m_tileCapacity = 0;
    }
}

}  // namespace

void CRoom::DeleteTileLayer(float depth)
{
    // Depths are compared exactly, here and in the other layer functions, so only tiles with the
    // identical float value form a layer.
    Compact(*this, [depth](const RoomTile& t) { return t.depth != depth; });
}

void CRoom::DeleteTilesAtPoint(float depth, float x, float y)
{
    Compact(*this, [=](const RoomTile& t) { return !(t.depth == depth && Contains(t, x, y)); });
}

int CRoom::FindTileAtPoint(float depth, float x, float y)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < TileCount(); ++i) {
        const RoomTile& t = m_pTiles[i];
        if (t.depth != depth || !Contains(t, x, y)) continue;
        const float cx = t.x + static_cast<float>(t.width) * t.xscale * 0.5f - x;
        const float cy = t.y + static_cast<float>(t.height) * t.yscale * 0.5f - y;
        const float d = cx * cx + cy * cy;
        // Among overlapping tiles the one whose centre is nearest to the point wins, by squared
        // distance, which needs no root. The strict comparison lets the lowest index win a tie.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best >= 0) m_tileHint = best;
    return best;
}

void CRoom::SetTileLayerDepth(float depth, float newDepth)
{
    // Tiles already at newDepth merge with the moved ones and can't be told apart by depth
    // afterwards. The array order doesn't change; SortTilesByDepth is a separate step.
    for (int i = 0; i < TileCount(); ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].depth = newDepth;
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy)
{
    for (int i = 0; i < TileCount(); ++i)
        if (m_pTiles[i].depth == depth) {
            m_pTiles[i].x += dx;
            m_pTiles[i].y += dy;
        }
}

void CRoom::HideTileLayer(float depth)
{
    for (int i = 0; i < TileCount(); ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = false;
}

void CRoom::ShowTileLayer(float depth)
{
    for (int i = 0; i < TileCount(); ++i)
        if (m_pTiles[i].depth == depth) m_pTiles[i].visible = true;
}

void CRoom::SortTilesByDepth()
{
    const int count = TileCount();
    // The order is greatest depth first. An array already in that order is left after one pass
    // without any copying.
    bool sorted = true;
    for (int i = 1; i < count && sorted; ++i)
        sorted = m_pTiles[i - 1].depth >= m_pTiles[i].depth;
    if (sorted) return;
    // Insertion sort: stable, so tiles of one depth keep their order.
    for (int i = 1; i < count; ++i) {
        const RoomTile t = m_pTiles[i];
        int j = i - 1;
        while (j >= 0 && m_pTiles[j].depth < t.depth) {
            m_pTiles[j + 1] = m_pTiles[j];
            --j;
        }
        m_pTiles[j + 1] = t;
    }
}

void CRoom::ScrollBackgrounds()
{
    // Entries may be null and are skipped. Positions grow by the speed on each call and are not
    // wrapped here.
    for (RoomBackground* b : m_pBackgrounds)
        if (b != nullptr) {
            b->x += b->hspeed;
            b->y += b->vspeed;
        }
}
