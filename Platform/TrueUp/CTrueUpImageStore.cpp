#include "Platform/TrueUp/CTrueUpImageStore.h"

#include <mutex>

#include "Base/FXErrorUtil.h"

namespace
{
std::mutex g_storeLock;
std::shared_ptr<CTrueUpImageStore> g_ptrStore;
} // namespace

CTrueUpImageStore::IWriter::~IWriter() {}

CTrueUpImageStore::ICompareSink::~ICompareSink() {}

CTrueUpImageStore::~CTrueUpImageStore() {}

std::shared_ptr<CTrueUpImageStore> CTrueUpImageStore::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_storeLock);
    return g_ptrStore;
}

void CTrueUpImageStore::SetInstance(std::shared_ptr<CTrueUpImageStore> ptrStore)
{
    std::lock_guard<std::mutex> guard(g_storeLock);
    g_ptrStore = ptrStore;
}

CZuError CTrueUpImageStore::NotBuilt(const FXCodeLocation& location)
{
    // The scan-engine side cannot see the system's placeholder error; same number and text.
    return FXErrorUtil::ErrorWin32(location, 120, "CTrueUpImageStore not built yet (subsystem 9)");
}
