/*
 * Keeps the process-wide choice of image store behind one lock: an installed store wins, otherwise
 * a container store is made on first need and reused.
 */
#include "Platform/TrueUp/CTrueUpImageStore.h"

#include <mutex>

#include "Base/MakeNoThrow.h"
#include "Platform/TrueUp/CTrueUpDirChangeImageStore.h"

namespace
{
std::mutex g_storeLock;
std::shared_ptr<CTrueUpImageStore> g_ptrStore;
std::shared_ptr<CTrueUpImageStore> g_ptrContainerStore;
} // namespace

CTrueUpImageStore::IWriter::~IWriter() {}

CTrueUpImageStore::ICompareSink::~ICompareSink() {}

CTrueUpImageStore::~CTrueUpImageStore() {}

std::shared_ptr<CTrueUpImageStore> CTrueUpImageStore::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_storeLock);
    if (g_ptrStore)
        return g_ptrStore;
    // A failed allocation leaves the pointer empty, so the next call tries again.
    if (!g_ptrContainerStore)
        g_ptrContainerStore = MakeNoThrow<CTrueUpDirChangeImageStore>();
    return g_ptrContainerStore;
}

void CTrueUpImageStore::SetInstance(std::shared_ptr<CTrueUpImageStore> ptrStore)
{
    std::lock_guard<std::mutex> guard(g_storeLock);
    // Callers that already hold the former store keep it alive through their own pointers.
    g_ptrStore = ptrStore;
}

