// Motion planning: grids of free and blocked cells searched breadth-first for a
// shortest cell route, and the step planners that move an instance toward a
// goal around obstacles (a straight "linear" step and a "potential" step that
// turns to get around them), each with a form that writes a whole path.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;

// A grid of int32 cells: 0 free, -1 blocked; during a search a positive value
// is the cell's distance label. Cells are stored column by column.
class CGrid
{
public:
    CGrid(int left, int top, int h, int v, int cellWidth, int cellHeight);
    virtual ~CGrid() = default;

    int Index(int x, int y) const { return x * m_v + y; }
    bool Inside(int x, int y) const { return x >= 0 && x < m_h && y >= 0 && y < m_v; }

    int m_left, m_top;
    int m_cellWidth, m_cellHeight;
    int m_h, m_v;
    std::vector<int32_t> m_cells;
};

// ---- The grid table (a bad id does nothing and gives 0, false or -1) ----------------
int MotionGrid_Create(int left, int top, int h, int v, int cellWidth, int cellHeight);
void MotionGrid_Destroy(int id);
void MotionGrid_FreeAll();
int MotionGrid_CountUsed();
CGrid* MotionGrid_Get(int id);
void MotionGrid_AddCell(int id, int x, int y);
void MotionGrid_ClearCell(int id, int x, int y);
int MotionGrid_GetCell(int id, int x, int y);
void MotionGrid_AddRectangle(int id, int x1, int y1, int x2, int y2);
void MotionGrid_ClearRectangle(int id, int x1, int y1, int x2, int y2);
void MotionGrid_ClearAll(int id);
void MotionGrid_AddInstance(int id, CInstance* instance, bool precise);
void MotionGrid_Draw(int id);
bool MotionGrid_FindPath(int id, CPath* path, int xs, int ys, int xg, int yg, bool diagonal);
// Copies the cells into a data-structure grid; errors are reported.
void MotionGrid_ToDSGrid(int id, int dsGrid);

// ---- Step planners (obstacle: an object index, or -3 for all) ---------------------------
bool Motion_IsFree(CInstance* instance, float x, float y, int obstacle, bool checkAll);
bool Motion_LinearStep(CInstance* instance, float xg, float yg, float step, int obstacle, bool checkAll);
bool Motion_LinearPath(CInstance* instance, CPath* path, float xg, float yg, float step, int obstacle, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float xg, float yg, float step, int obstacle, bool checkAll);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float xg, float yg, float step, float factor, int obstacle,
                          bool checkAll);
void Motion_PotentialSettings(float maxTurn, float increment, float lookAhead, bool onTheSpot);
float Motion_PointDirection(float x1, float y1, float x2, float y2);

struct MotionPotentialSettings
{
    float maxTurn = 30.0f;    // degrees per step
    float increment = 10.0f;  // degrees
    float lookAhead = 3.0f;   // steps
    bool onTheSpot = true;
};
extern MotionPotentialSettings Motion_Potential;

// Frees every grid and puts the settings back (engine reset).
void Motion_Reset();
