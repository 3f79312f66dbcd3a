// The ds_grid_ built-ins.
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Function/Function_DS_Internal.h"
#include "Support/Support_Various.h"

namespace {

// Null means the missing id has been reported already, so the built-ins below simply stop on it.
CDS_Grid* ArgGrid(const RValue* args, int index = 0) { return DS_ArgFind(DS_Registry.grids, args, index); }

// Shared by the checked get and the checked set. The grid must not be null, since its size is part
// of the message.
void OutOfBounds(int id, int x, int y, const CDS_Grid* grid)
{
    g_pOutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y,
                             grid->Width(), grid->Height());
}

BUILTIN(F_DsGridCreate)
{
    const int height = KTGetInt32(args, 1);
    const int width = KTGetInt32(args, 0);
    const int id = DS_GridCreate(width, height);
    // A negative id is how DS_GridCreate says that it refused the size. The script then gets -1,
    // which is no valid grid id, along with the error.
    if (id < 0) {
        Error_ReportRuntime("ds_grid_create: the width and height must be 0 or more and not too large", false);
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, id);
}

BUILTIN(F_DsGridDestroy)
{
    // The lookup is made for its report; the release then takes the grid out of the table and
    // returns it, and the delete frees it.
    if (ArgGrid(args) != nullptr) delete DS_ReleaseGridId(KTGetInt32(args, 0));
}

BUILTIN(F_DsGridWidth)
{
    // The 0 is set first so that a missing id still gives a number, and is overwritten once the
    // grid is found.
    Result_Real(result, 0);
    if (CDS_Grid* grid = ArgGrid(args)) Result_Real(result, grid->Width());
}

BUILTIN(F_DsGridHeight)
{
    Result_Real(result, 0);
    if (CDS_Grid* grid = ArgGrid(args)) Result_Real(result, grid->Height());
}

BUILTIN(F_DsGridClear)
{
    if (CDS_Grid* grid = ArgGrid(args)) grid->Clear(&args[1]);
}

BUILTIN(F_DsGridCopy)
{
    // Destination first, source second. A missing destination ends the call before the source is
    // looked up.
    CDS_Grid* grid = ArgGrid(args);
    if (grid == nullptr) return;
    if (CDS_Grid* source = ArgGrid(args, 1)) grid->Assign(source);
}

BUILTIN(F_DsGridResize)
{
    const int width = KTGetInt32(args, 1), height = KTGetInt32(args, 2);
    // Resize returns false when it refuses the size, and only that case raises the error; a
    // missing grid has already been reported by ArgGrid.
    if (CDS_Grid* grid = ArgGrid(args))
        if (!grid->Resize(width, height))
            Error_ReportRuntime("ds_grid_resize: the width and height must be 0 or more and not too large", false);
}

BUILTIN(F_DsGridGet)
{
    // The id is converted separately because the out of bounds message prints it; ArgGrid gives
    // back only the pointer.
    const int id = KTGetInt32(args, 0), x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    CDS_Grid* grid = ArgGrid(args);
    if (grid == nullptr) return;
    // Valid must pass before Cell is read. On a bad cell the message is printed and result stays
    // as it came in.
    if (!grid->Valid(x, y)) {
        OutOfBounds(id, x, y, grid);
        return;
    }
    DS_ResultCopy(result, grid->Cell(x, y));
}

// The release-mode accessors skip the messages, but still stay inside the
// table and the grid: a bad cell reads undefined and writes nothing.
BUILTIN(F_DsGridGetUnchecked)
{
    // The table is asked directly, not through ArgGrid, since that would report a missing id.
    CDS_Grid* grid = DS_Registry.grids.Get(KTGetInt32(args, 0));
    const int x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    if (grid != nullptr && grid->Valid(x, y)) DS_ResultCopy(result, grid->Cell(x, y));
}

BUILTIN(F_DsGridSetUnchecked)
{
    CDS_Grid* grid = DS_Registry.grids.Get(KTGetInt32(args, 0));
    const int x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    if (grid != nullptr && grid->Valid(x, y)) grid->SetCell(x, y, &args[3]);
}

// Checked set; `post` gives the previous value, `pre` the new one.
void SetChecked(RValue& result, const RValue* args, bool pre, bool post)
{
    const int id = KTGetInt32(args, 0), x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    CDS_Grid* grid = ArgGrid(args);
    if (grid == nullptr) return;
    if (!grid->Valid(x, y)) {
        OutOfBounds(id, x, y, grid);
        return;
    }
    // The old value has to be copied before SetCell overwrites it. With 5 in the cell and 7 being
    // set, `post` gives 5 and `pre` gives 7; with neither flag result is left alone.
    if (post) DS_ResultCopy(result, grid->Cell(x, y));
    grid->SetCell(x, y, &args[3]);
    if (pre) DS_ResultCopy(result, &args[3]);
}

BUILTIN(F_DsGridSet) { SetChecked(result, args, false, false); }
BUILTIN(F_DsGridSetPre) { SetChecked(result, args, true, false); }
BUILTIN(F_DsGridSetPost) { SetChecked(result, args, false, true); }

// Op is a template argument because a registered built-in has no parameter to carry it; each
// operation thus becomes a function of its own. ApplyAt also receives the id, which the region and
// disk forms do not pass.
template <int Op> BUILTIN(F_DsGridApplyAt)
{
    const int id = KTGetInt32(args, 0), x = KTGetInt32(args, 1), y = KTGetInt32(args, 2);
    if (CDS_Grid* grid = ArgGrid(args)) grid->ApplyAt(id, Op, x, y, &args[3]);
}

// The corners are args[1] to args[4] and the value is args[5]. For arguments (id, 0, 0, 2, 1, 5)
// the corners are (0,0) and (2,1) and the value is 5.
template <int Op> BUILTIN(F_DsGridApplyRegion)
{
    const int x1 = KTGetInt32(args, 1), y1 = KTGetInt32(args, 2), x2 = KTGetInt32(args, 3), y2 = KTGetInt32(args, 4);
    if (CDS_Grid* grid = ArgGrid(args)) grid->ApplyRegion(Op, x1, y1, x2, y2, &args[5]);
}

template <int Op> BUILTIN(F_DsGridApplyDisk)
{
    // Centre and radius are read as reals, so a radius of 2.5 keeps its fraction. A disk takes
    // three numbers where a region takes four, which moves the value up to args[4].
    const double x = KTGetReal(args, 1), y = KTGetReal(args, 2), r = KTGetReal(args, 3);
    if (CDS_Grid* grid = ArgGrid(args)) grid->ApplyDisk(Op, x, y, r, &args[4]);
}

// args[0] is the grid that changes and args[1] the source. The rectangle follows in args[2] to
// args[5] and the position in args[6] and args[7]. Both grids must exist before anything is
// applied.
template <int Op> BUILTIN(F_DsGridApplyGridRegion)
{
    const int x1 = KTGetInt32(args, 2), y1 = KTGetInt32(args, 3), x2 = KTGetInt32(args, 4), y2 = KTGetInt32(args, 5);
    const int x = KTGetInt32(args, 6), y = KTGetInt32(args, 7);
    CDS_Grid* grid = ArgGrid(args);
    if (grid == nullptr) return;
    if (CDS_Grid* source = ArgGrid(args, 1)) grid->ApplyGridRegion(Op, source, x1, y1, x2, y2, x, y);
}

// Region statistics: (id, x1, y1, x2, y2).
using RegionStat = void (CDS_Grid::*)(RValue*, int, int, int, int) const;
// The statistic is a member pointer in the template, so mean and sum share this body. The method
// writes straight into result, and a missing grid leaves it unchanged.
template <RegionStat Stat> BUILTIN(F_DsGridRegionStat)
{
    const int x1 = KTGetInt32(args, 1), y1 = KTGetInt32(args, 2), x2 = KTGetInt32(args, 3), y2 = KTGetInt32(args, 4);
    if (CDS_Grid* grid = ArgGrid(args)) (grid->*Stat)(&result, x1, y1, x2, y2);
}

BUILTIN(F_DsGridGetMax)
{
    const int x1 = KTGetInt32(args, 1), y1 = KTGetInt32(args, 2), x2 = KTGetInt32(args, 3), y2 = KTGetInt32(args, 4);
    // GetMax takes the built-in's name as an extra argument, so it does not fit RegionStat and
    // needs its own wrapper.
    if (CDS_Grid* grid = ArgGrid(args)) grid->GetMax(&result, x1, y1, x2, y2, "ds_grid_get_max");
    // Clears element marks, so that a value taken from a cell reaches the script plain, as
    // DS_ResultCopy does elsewhere.
    result.kind &= RVALUE_KIND_MASK;
}

BUILTIN(F_DsGridGetMin)
{
    const int x1 = KTGetInt32(args, 1), y1 = KTGetInt32(args, 2), x2 = KTGetInt32(args, 3), y2 = KTGetInt32(args, 4);
    if (CDS_Grid* grid = ArgGrid(args)) grid->GetMin(&result, x1, y1, x2, y2, "ds_grid_get_min");
    result.kind &= RVALUE_KIND_MASK;
}

// Disk statistics: (id, x, y, radius).
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double) const;
template <DiskStat Stat> BUILTIN(F_DsGridDiskStat)
{
    const double x = KTGetReal(args, 1), y = KTGetReal(args, 2), r = KTGetReal(args, 3);
    if (CDS_Grid* grid = ArgGrid(args)) (grid->*Stat)(&result, x, y, r);
    // Masked here once for all the disk statistics; on a result without marks it changes nothing.
    result.kind &= RVALUE_KIND_MASK;
}

using RegionSearch = void (CDS_Grid::*)(RValue*, int, int, int, int, const RValue*) const;
// The exists, x and y searches share this body, and differ only in the method named at
// registration. The value sought is args[5], after the four corners.
template <RegionSearch Search> BUILTIN(F_DsGridRegionSearch)
{
    const int x1 = KTGetInt32(args, 1), y1 = KTGetInt32(args, 2), x2 = KTGetInt32(args, 3), y2 = KTGetInt32(args, 4);
    if (CDS_Grid* grid = ArgGrid(args)) (grid->*Search)(&result, x1, y1, x2, y2, &args[5]);
}

using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*) const;
// As for regions, but with centre and radius as reals, so the value sought is args[4].
template <DiskSearch Search> BUILTIN(F_DsGridDiskSearch)
{
    const double x = KTGetReal(args, 1), y = KTGetReal(args, 2), r = KTGetReal(args, 3);
    if (CDS_Grid* grid = ArgGrid(args)) (grid->*Search)(&result, x, y, r, &args[4]);
}

BUILTIN(F_DsGridShuffle)
{
    if (CDS_Grid* grid = ArgGrid(args)) grid->Shuffle();
}

BUILTIN(F_DsGridSort)
{
    const int column = KTGetInt32(args, 1);
    const bool ascending = KTGetBool(args, 2);
    // Sort takes a direction and not a flag: 1 for ascending, -1 for descending.
    if (CDS_Grid* grid = ArgGrid(args)) grid->Sort(column, ascending ? 1 : -1);
}

BUILTIN(F_DsGridWrite)
{
    if (CDS_Grid* grid = ArgGrid(args)) DS_ResultText(result, grid->WriteToString());
}

BUILTIN(F_DsGridRead)
{
    const char* text = KTGetString(args, 1);
    // Exactly three arguments with the third above 0 turn the legacy reading on; two arguments, or
    // a third of 0, leave it off.
    const bool legacy = DS_LegacyArg(argc, args);
    if (CDS_Grid* grid = ArgGrid(args)) grid->ReadFromString(text, legacy);
}

}  // namespace

BUILTIN(F_LoadCsv)
{
    // Set before the check so that the early return gives -1. Only a real string is accepted: a
    // number is refused, not converted to a name.
    Result_Real(result, -1);
    if (argc < 1 || args[0].Kind() != RValueKind::String) {
        Error_ReportRuntime("load_csv - parameter should be a filename", false);
        return;
    }
    Result_Real(result, Support_LoadCSV(Value_StringOrEmpty(&args[0])));
}

// The last argument of each entry is the number of arguments, and must cover the highest index its
// body reads. ApplyRegion reads args[5] and so needs 6, ApplyGridRegion reads args[7] and needs 8.
// Change a body's arguments and its counts here together.
void DS_RegisterGridBuiltins()
{
    FUNCTION_REGISTER("ds_grid_create", F_DsGridCreate, 2);
    FUNCTION_REGISTER("ds_grid_destroy", F_DsGridDestroy, 1);
    FUNCTION_REGISTER("ds_grid_width", F_DsGridWidth, 1);
    FUNCTION_REGISTER("ds_grid_height", F_DsGridHeight, 1);
    FUNCTION_REGISTER("ds_grid_clear", F_DsGridClear, 2);
    FUNCTION_REGISTER("ds_grid_copy", F_DsGridCopy, 2);
    FUNCTION_REGISTER("ds_grid_resize", F_DsGridResize, 3);
    FUNCTION_REGISTER("ds_grid_get", F_DsGridGet, 3);
    FUNCTION_REGISTER("ds_grid_set", F_DsGridSet, 4);
    FUNCTION_REGISTER("ds_grid_set_pre", F_DsGridSetPre, 4);
    FUNCTION_REGISTER("ds_grid_set_post", F_DsGridSetPost, 4);
    FUNCTION_REGISTER("ds_grid_add", F_DsGridApplyAt<DS_GRID_ADD>, 4);
    FUNCTION_REGISTER("ds_grid_multiply", F_DsGridApplyAt<DS_GRID_MULTIPLY>, 4);
    FUNCTION_REGISTER("ds_grid_set_region", F_DsGridApplyRegion<DS_GRID_SET>, 6);
    FUNCTION_REGISTER("ds_grid_add_region", F_DsGridApplyRegion<DS_GRID_ADD>, 6);
    FUNCTION_REGISTER("ds_grid_multiply_region", F_DsGridApplyRegion<DS_GRID_MULTIPLY>, 6);
    FUNCTION_REGISTER("ds_grid_set_disk", F_DsGridApplyDisk<DS_GRID_SET>, 5);
    FUNCTION_REGISTER("ds_grid_add_disk", F_DsGridApplyDisk<DS_GRID_ADD>, 5);
    FUNCTION_REGISTER("ds_grid_multiply_disk", F_DsGridApplyDisk<DS_GRID_MULTIPLY>, 5);
    FUNCTION_REGISTER("ds_grid_set_grid_region", F_DsGridApplyGridRegion<DS_GRID_SET>, 8);
    FUNCTION_REGISTER("ds_grid_add_grid_region", F_DsGridApplyGridRegion<DS_GRID_ADD>, 8);
    FUNCTION_REGISTER("ds_grid_multiply_grid_region", F_DsGridApplyGridRegion<DS_GRID_MULTIPLY>, 8);
    FUNCTION_REGISTER("ds_grid_get_max", F_DsGridGetMax, 5);
    FUNCTION_REGISTER("ds_grid_get_min", F_DsGridGetMin, 5);
    FUNCTION_REGISTER("ds_grid_get_mean", F_DsGridRegionStat<&CDS_Grid::GetMean>, 5);
    FUNCTION_REGISTER("ds_grid_get_sum", F_DsGridRegionStat<&CDS_Grid::GetSum>, 5);
    FUNCTION_REGISTER("ds_grid_get_disk_max", F_DsGridDiskStat<&CDS_Grid::GetDiskMax>, 4);
    FUNCTION_REGISTER("ds_grid_get_disk_min", F_DsGridDiskStat<&CDS_Grid::GetDiskMin>, 4);
    FUNCTION_REGISTER("ds_grid_get_disk_mean", F_DsGridDiskStat<&CDS_Grid::GetDiskMean>, 4);
    FUNCTION_REGISTER("ds_grid_get_disk_sum", F_DsGridDiskStat<&CDS_Grid::GetDiskSum>, 4);
    FUNCTION_REGISTER("ds_grid_value_exists", F_DsGridRegionSearch<&CDS_Grid::ValueExists>, 6);
    FUNCTION_REGISTER("ds_grid_value_x", F_DsGridRegionSearch<&CDS_Grid::ValueX>, 6);
    FUNCTION_REGISTER("ds_grid_value_y", F_DsGridRegionSearch<&CDS_Grid::ValueY>, 6);
    FUNCTION_REGISTER("ds_grid_value_disk_exists", F_DsGridDiskSearch<&CDS_Grid::ValueDiskExists>, 5);
    FUNCTION_REGISTER("ds_grid_value_disk_x", F_DsGridDiskSearch<&CDS_Grid::ValueDiskX>, 5);
    FUNCTION_REGISTER("ds_grid_value_disk_y", F_DsGridDiskSearch<&CDS_Grid::ValueDiskY>, 5);
    FUNCTION_REGISTER("ds_grid_shuffle", F_DsGridShuffle, 1);
    FUNCTION_REGISTER("ds_grid_sort", F_DsGridSort, 3);
    FUNCTION_REGISTER("ds_grid_write", F_DsGridWrite, 1);
    FUNCTION_REGISTER("ds_grid_read", F_DsGridRead, 2);
}

// Swaps the bodies behind two names that are already registered, so it has to run after
// DS_RegisterGridBuiltins. Only plain get and set change; the pre and post forms stay checked in
// both modes. The thunk counts 4 and 3 must match the registered ones.
void DS_SetCheckedMode(bool checked)
{
    // The mode is kept in the registry so that InitFunctions_DataStructures can apply it again
    // after registering.
    DS_Registry.checkedMode = checked;
    Function_Replace("ds_grid_set",
                     checked ? Function_PaddedThunk<F_DsGridSet, 4> : Function_PaddedThunk<F_DsGridSetUnchecked, 4>);
    Function_Replace("ds_grid_get",
                     checked ? Function_PaddedThunk<F_DsGridGet, 3> : Function_PaddedThunk<F_DsGridGetUnchecked, 3>);
}
