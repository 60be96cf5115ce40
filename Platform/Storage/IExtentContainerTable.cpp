#include "Platform/Storage/IExtentContainerTable.h"

#include <mutex>

#include "Base/FXErrorUtil.h"

namespace
{
std::mutex g_makerLock;
IExtentContainerTable::Maker g_maker;
} // namespace

IExtentContainerTable::~IExtentContainerTable() {}

void IExtentContainerTable::SetMaker(Maker maker)
{
    std::lock_guard<std::mutex> guard(g_makerLock);
    g_maker = maker;
}

CZuError IExtentContainerTable::Create(std::unique_ptr<IExtentContainerTable>& ptrTable)
{
    Maker maker;
    {
        std::lock_guard<std::mutex> guard(g_makerLock);
        maker = g_maker;
    }
    if (!maker)
        return FXErrorUtil::ErrorWin32(FXLOC, 120, "CFileExtentTable::GenerateCollectFile not built yet (subsystem 8)");
    ptrTable = maker();
    if (!ptrTable)
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    return CZuError::Success();
}
