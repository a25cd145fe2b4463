#pragma once
// The allocator's handling of the file layer's large buffers. An update of the analysis
// workbook reads, inflates, builds and deflates parts of megabytes each (the sheet of
// 16384 rows unpacks to 11 MB), and glibc maps every block from 128 KiB up afresh and
// unmaps it when it is freed: the next buffer then faults its pages in again, about a
// fifth of a whole update process. Kept in the heap, freed buffers are reused. Internal
// to the file layer.

namespace stimresp::spreadsheet::xlsx::detail {

// Once per process, before the first workbook is read or made: blocks up to 64 MiB come
// from the heap, and the heap gives memory back to the system only above 128 MiB free
// at its top. Safe to call from any thread, any number of times.
void KeepLargeBuffersForReuse();

}  // namespace stimresp::spreadsheet::xlsx::detail
