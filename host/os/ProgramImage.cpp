/*
 * Tests an address against the span from the program's lowest loaded segment up to, but not
 * including, the end of its highest. The span comes from the program headers the kernel passes at
 * start and is kept in two statics; gaps between segments count as inside.
 */
#include "host/os/ProgramImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <link.h>
#include <sys/auxv.h>
#endif

namespace host {

bool Os_InProgramImage(const void* address)
{
#if defined(__linux__)
    // The span of the program's loaded segments, from its program headers
    // (worked out at the first question).
    static uintptr_t first = 0;
    static uintptr_t last = 0;
    if (last == 0) {
        const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
        const size_t count = getauxval(AT_PHNUM);
        if (headers == nullptr || count == 0) return true;
        uintptr_t bias = 0;
        // The headers' actual address less their linked one is the load offset: 0x5040 against
        // 0x40 gives 0x5000. Without a PT_PHDR entry it stays 0.
        for (size_t i = 0; i < count; ++i)
            if (headers[i].p_type == PT_PHDR) bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
        uintptr_t low = UINTPTR_MAX;
        uintptr_t high = 0;
        for (size_t i = 0; i < count; ++i) {
            if (headers[i].p_type != PT_LOAD) continue;
            low = std::min<uintptr_t>(low, bias + headers[i].p_vaddr);
            high = std::max<uintptr_t>(high, bias + headers[i].p_vaddr + headers[i].p_memsz);
        }
        if (high == 0) return true;
        first = low;
        last = high;
    }
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= first && at < last;
#else
    (void)address;
    return true;
#endif
}

}  // namespace host
