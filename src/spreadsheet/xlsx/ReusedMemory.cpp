#include "spreadsheet/xlsx/ReusedMemory.h"

#include <malloc.h>

#include <mutex>

namespace stimresp::spreadsheet::xlsx::detail {

void KeepLargeBuffersForReuse() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting the mapping threshold fixes it (glibc otherwise raises it as mapped
        // blocks are freed), and the trim threshold with it, which would stay at 128 KiB.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

}  // namespace stimresp::spreadsheet::xlsx::detail
