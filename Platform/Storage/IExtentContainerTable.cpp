/*
 * Builds extent tables through a replaceable maker kept in one process-wide variable, and falls
 * back to a CFileExtentTable when that maker is empty.
 */
#include "Platform/Storage/IExtentContainerTable.h"

#include <mutex>
#include <new>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CFileExtentTable.h"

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
        // The maker is copied under the lock and run after its release, so a maker that itself
        // calls SetMaker cannot deadlock.
        std::lock_guard<std::mutex> guard(g_makerLock);
        maker = g_maker;
    }
    try
    {
        ptrTable = maker ? maker() : std::unique_ptr<IExtentContainerTable>(new CFileExtentTable());
    }
    catch (const std::bad_alloc&)
    {
        ptrTable.reset();
    }
    // A maker that returns null gets the same error as a failed allocation.
    if (!ptrTable)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}
