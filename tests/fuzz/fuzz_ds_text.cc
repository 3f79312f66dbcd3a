// libFuzzer target: any text given to the data-structure readers (the list,
// map, grid, stack, queue and priority-queue text forms, the legacy map text,
// and the length-prefixed zlib blocks of the byte stream) must read or be
// refused, never crash, hang or allocate without bound. The first byte picks
// the reader and the legacy flag; the rest is the text. A text that reads is
// written again and must read back.
//
// Built and run like fuzz_load (see its opening comment), for example with a
// seed of the list golden:
//   cmake --build build/fuzz --target fuzz_ds_text
//   mkdir -p build/fuzz/ds && printf '\x022E0100000100000000000000000000000000F03F' > build/fuzz/ds/list
//   build/fuzz/fuzz_ds_text build/fuzz/ds -max_total_time=60
#include "Function/Function_Data_Structures.h"
#include "Room/Room_Class.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

namespace {

template <typename T> void ReadWriteRead(T& structure, const std::string& text, bool legacy)
{
    if (!structure.ReadFromString(text.c_str(), legacy)) return;
    const std::string again = structure.WriteToString();
    if (!structure.ReadFromString(again.c_str(), false)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int pick = data[0] % 7;
    const bool legacy = (data[0] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (pick) {
    case 0: {
        CDS_Map map;
        ReadWriteRead(map, text, legacy);
        break;
    }
    case 1: {
        CDS_List list;
        ReadWriteRead(list, text, legacy);
        break;
    }
    case 2: {
        CDS_Stack stack;
        ReadWriteRead(stack, text, legacy);
        break;
    }
    case 3: {
        CDS_Queue queue;
        ReadWriteRead(queue, text, legacy);
        break;
    }
    case 4: {
        CDS_Grid grid(0, 0);
        ReadWriteRead(grid, text, legacy);
        break;
    }
    case 5: {
        CDS_Priority priority;
        ReadWriteRead(priority, text, legacy);
        break;
    }
    default: {
        CStream source(0);
        source.Write(data + 1, static_cast<int64_t>(size - 1));
        source.SetPosition(0);
        Stream_Delete(ZDecompressStream(&source, int64_t(1) << 24));
        break;
    }
    }
    DS_Reset();
    return 0;
}
