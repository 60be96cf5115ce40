#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/Storage/CCompareContentContainersCallback.h"
#include "Platform/Storage/CContentContainerOwner.h"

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
// and the current store is compared with an empty one, so everything counts as new. A whole
// previous store that another subclient or job wrote than the owner set names is refused: the
// comparison fails (Win32 13). The previous store is attached through a bound parameter; no SQL
// is built from a name.
//
// Paths the current scan could not read (SetUnreadPaths) keep what the previous store holds of
// them: before anything is reported, the previous store's folder rows at or below such a path,
// and its file rows in those folders or at such a path, are copied into the current store where
// it has no row of that path. Nothing of them is then reported deleted (or new), and the next
// job still finds them. So are the previous store's folders and files outside the roots the scan
// walked, when it left paths unwalked (SetKeepOutside). A folder only the previous store holds that
// holds a folder of the current store has not gone: it is not reported deleted, its files are,
// one by one.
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
    // Only a previous store this owner names is taken (by default any store closed whole).
    void SetPreviousOwner(const CContentContainerOwner& owner);
    // The previous store was found whole (CContentContainer::CheckComplete) by this job already:
    // its integrity is not checked again (the mark and the owner still are).
    void SetPreviousCheckedWhole();
    // A file both stores hold is also new when another file was put at its path (its size or,
    // read in place, its id differs), whatever its times: for a job that selects without the
    // change time. With the change time the rename that put it there selects it (default false).
    void SetFilesByIdentity(bool bByIdentity);
    // The source paths (folders or files) the current scan could not read.
    void SetUnreadPaths(const std::vector<std::string>& paths);
    // The scan left unwalked what its walks would have reached; these are the roots it walked
    // (its content roots among them). What the previous store holds outside them (its folders and
    // files the current store lacks) is kept as an unread path's is; of a folder that holds a
    // folder of the current store only its own row is kept, marked unless it holds a content root,
    // and its files one by one.
    void SetKeepOutside(const std::vector<std::string>& roots, const std::vector<std::string>& contentRoots);
    // Runs the comparison; the first failure of the callback ends it and is returned. An abort
    // asked through the callback ends it with Win32 995.
    CZuError CompareDatabases();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
} // namespace KJ
