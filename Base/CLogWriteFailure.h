#pragma once
#include <functional>

// What the process does the first time its log file cannot be written (a full disk): the
// program says so once and runs on. The log writer reports every failed write or close of its
// file; the handler is told of the first one after it was set, with the system's answer (errno).
// The handler writes no log line itself.
class CLogWriteFailure
{
public:
    typedef std::function<void(int errnum)> Handler;

    // Sets the handler (an empty one: nobody is told) and forgets a failure reported before.
    static void SetHandler(Handler handler);
    // Tells the handler of the failure errnum, when it is the first since the handler was set.
    static void Report(int errnum);
};
