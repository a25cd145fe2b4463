#pragma once
// Holds back a terminating signal (SIGINT, SIGTERM, SIGHUP) while a block of lines is
// appended, so a kill at any moment leaves the file with whole blocks: without it the
// kernel cuts a write to a file short when a fatal signal arrives, whichever thread takes
// the signal, and the last line is torn.
//
// Only a signal that would end the program anyway is held: where the program has its own
// handler (a command that stops its run on Ctrl-C), that handler stays and nothing changes.
// Otherwise the first scope puts a small handler in place for these signals: outside a
// scope it ends the program as the default action would (the signal is raised again
// with the default action), inside it records the signal, and the last scope to end
// raises it then. SIGKILL cannot be held.
//
// Any thread; scopes may nest and overlap across threads.

namespace stimresp::common {

class DeferredTermination {
public:
    DeferredTermination();
    ~DeferredTermination();
    DeferredTermination(const DeferredTermination&) = delete;
    DeferredTermination& operator=(const DeferredTermination&) = delete;
};

}  // namespace stimresp::common
