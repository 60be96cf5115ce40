#pragma once
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/Storage/CCompareContentContainersCallback.h"

namespace KJ
{
// One comparison of two content-container stores: the current store's name, the previous
// store's name and the callback that hears what only one of them holds. Folders match by path,
// files by their folder's path and their name (row ids of the two files are never matched).
//
// CompareDatabases reports, in path order: folders only in the previous store (their contents
// are skipped unless the callback asks to descend), files only in the previous store whose
// folder both hold, folders only in the current store (with their files when asked to
// descend), and files only in the current store whose folder both hold. A previous store that
// is missing, unnamed, incomplete (no completion mark) or damaged is not used: that is logged
// and the current store is compared with an empty one, so everything counts as new. The
// previous store is attached through a bound parameter; no SQL is built from a name.
class CCompareContentContainers
{
public:
    CCompareContentContainers(const std::string& strCurrent, const std::string& strPrevious,
                              const CCompareContentContainersCallbackPtr& ptrCallback);
    ~CCompareContentContainers();
    CCompareContentContainers(const CCompareContentContainers&) = delete;
    CCompareContentContainers& operator=(const CCompareContentContainers&) = delete;

    const std::string& GetCurrentName() const;
    const std::string& GetPreviousName() const;
    const CCompareContentContainersCallbackPtr& GetCallback() const;

    // "RecurseDeletedFolders::CCC" (default false): report the contents of deleted folders
    // whatever the callback's descend flag says.
    CZuError SetConfigurationBag(const CBagPtr& ptrBag);
    // Runs the comparison; the first failure of the callback ends it and is returned. An abort
    // asked through the callback ends it with Win32 995.
    CZuError CompareDatabases();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
} // namespace KJ
