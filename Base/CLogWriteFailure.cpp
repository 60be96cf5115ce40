#include "Base/CLogWriteFailure.h"

#include <mutex>

namespace
{
// Never destroyed: the log writer's own file is closed when the process ends, after the objects
// of other files may be gone.
std::mutex& g_mutex = *new std::mutex;
CLogWriteFailure::Handler& g_handler = *new CLogWriteFailure::Handler;
bool g_bReported = false;
}  // namespace

void CLogWriteFailure::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_handler = std::move(handler);
    g_bReported = false;
}

void CLogWriteFailure::Report(int errnum)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (g_bReported || !g_handler)
            return;
        g_bReported = true;
        handler = g_handler;
    }
    handler(errnum);
}
