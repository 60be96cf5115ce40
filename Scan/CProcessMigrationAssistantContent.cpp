/*
 * Works in two stages: Run first turns the subclient's configuration into a moniker state and
 * three filter sets, then walks a set of paths and hands the surviving files to one output
 * handler. Files named directly are handled at once, while folders go through a shared queue that
 * ProcessFolder refills until it is empty. Both routes meet in ProcessFile, which filters, looks
 * for unrecorded ancestors and passes ancestors and file through the same flagging and output
 * steps. A failure of a single item is logged and the walk goes on, but a failed buffer flush in
 * the walk ends the run.
 */
#include "Scan/CProcessMigrationAssistantContent.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/DummyItem.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
namespace Id = SXScannerConfigurationBagId;

// A content path may end with this marker (backslash, slash, backslash, slash).
const char kContentMarker[] = "\\/\\/";
// Filter test on the path itself, files and folders alike.
const int kAppliesToAll = 7;

// A null folder becomes an empty string, because building a std::string from a null pointer is
// undefined behaviour.
std::string TempDirectory()
{
    QDPI_Keyclient client;
    const char* folder = client.getPumbrelTempDirectory();
    return folder ? folder : "";
}

// A missing set counts as no match, so the caller needs no null test of its own.
bool IsIn(const std::shared_ptr<CFilterSet>& ptrSet, const CFilterTermTestString& test)
{
    return ptrSet && ptrSet->IsIn(kAppliesToAll, test);
}
}  // namespace

// The sets are empty but never null from here on, so Initialize can set options on them without a
// test. State 0 and flagging on are the values that remain when the content has no configuration
// to read.
CProcessMigrationAssistantContent::CProcessMigrationAssistantContent()
    : m_ptrContentSet(std::make_shared<CFilterSet>()),
      m_ptrFilterSet(std::make_shared<CFilterSet>()),
      m_ptrSystemFilterSet(std::make_shared<CFilterSet>()),
      m_ptrFolderQueue(std::make_shared<QdFIFO<std::string>>(TempDirectory())),
      m_nMonikerState(0),
      m_bFlagItems(true)
{
}

CProcessMigrationAssistantContent::~CProcessMigrationAssistantContent() {}

// Initialize must run before the state test because it computes the state, and Configure must run
// before ProcessContent because IsFiltered consults the sets it fills. Each later stage runs only
// if the one before it succeeded.
CZuError CProcessMigrationAssistantContent::Run(std::shared_ptr<CScanJobCallback>& ptrCallback,
                                                std::shared_ptr<CSubclientContent>& ptrContent)
{
    if (!ptrCallback || !ptrContent)
        return CZuError::Success();
    m_ptrCallback = ptrCallback;
    m_ptrContent = ptrContent;
    CZuError error = Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    // State 2 ends the run as a success before Configure, so the filter sets are never filled.
    if (m_nMonikerState == 2)
    {
        LOG(1, "Skipping migration assistant files as MA moniker is in the filters");
        return CZuError::Success();
    }
    error = Configure();
    if (!error.IsError())
        error = ProcessContent();
    if (!error.IsError())
        error = Finalize();
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CProcessMigrationAssistantContent::Initialize()
{
    // Stays false when there are no options, no bag or no stored value, and the sets then keep
    // their default matching.
    bool bWildCardInsensitive = false;
    std::shared_ptr<CScannerOptions> ptrOptions;
    FXErrorUtil::Ignore(m_ptrCallback->GetScannerOptionsInstance(ptrOptions), FXLOC,
                        "without scanner options wildcards stay case-sensitive");
    if (ptrOptions && ptrOptions->GetConfigurationBag())
        Id::idWildCardISC.TryRead(*ptrOptions->GetConfigurationBag(), bWildCardInsensitive);
    InitializeMigrationAssistantMoniker();
    // All three sets are switched together, and before Configure adds the first term, so that
    // content and filters compare wildcards in the same way.
    if (bWildCardInsensitive)
    {
        m_ptrContentSet->SetUseInsensitiveFilterForWildCard();
        m_ptrFilterSet->SetUseInsensitiveFilterForWildCard();
        m_ptrSystemFilterSet->SetUseInsensitiveFilterForWildCard();
    }
    return CZuError::Success();
}

// The filter case is tested first, so filters without exceptions win even over content: content
// and filters give 2. Filters with exceptions give 1, as do content alone and exceptions alone.
// With no flag set the result is 0.
void CProcessMigrationAssistantContent::InitializeMigrationAssistantMoniker()
{
    CScanContentConfigurationPtr ptrConfiguration = m_ptrContent ? m_ptrContent->GetConfiguration() : nullptr;
    if (!ptrConfiguration)
    {
        LOG(-1, "Invalid pointer");
        return;
    }
    const bool bContent = ptrConfiguration->MigrationAssistantInContent;
    const bool bFilters = ptrConfiguration->MigrationAssistantInFilters;
    const bool bExceptions = ptrConfiguration->MigrationAssistantInFilterExceptions;
    if (bFilters && !bExceptions)
        m_nMonikerState = 2;
    else if (bContent || bExceptions)
        m_nMonikerState = 1;
    else
        m_nMonikerState = 0;
    // Content together with state 1 turns flagging off. For example, content and exceptions give
    // state 1 without the item flag, while exceptions alone give state 1 and keep it.
    if (m_nMonikerState == 1 && bContent)
        m_bFlagItems = false;
}

// Fills the three sets in list order and stops at the first entry that cannot be added, which also
// ends the run before any path is walked. Without a configuration the sets stay empty, so no path
// matches them.
CZuError CProcessMigrationAssistantContent::Configure()
{
    CScanContentConfigurationPtr ptrConfiguration = m_ptrContent->GetConfiguration();
    if (!ptrConfiguration)
        return CZuError::Success();
    const std::list<std::string> content = ptrConfiguration->ScanContent;
    // Each path is copied because the marker is cut off in place; "/data\/\/" goes into the
    // content set as "/data". The filter lists further down are added without this cut.
    for (std::string path : content)
    {
        FXString::RemoveRight(path, kContentMarker);
        CZuError error = AddFilterItem(m_ptrContentSet, BFilterNodeState::FILTER_NODE_INCLUDE, path);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // Each row pairs a set with a node state. Filters and their exceptions share one set, as
    // include and exclude nodes, so a single IsIn call answers for both; system filters are paired
    // in the same way. The set is held by reference, while the entries are copies.
    const struct
    {
        std::shared_ptr<CFilterSet>& set;
        int state;
        std::list<std::string> entries;
    } lists[] = {
        {m_ptrFilterSet, BFilterNodeState::FILTER_NODE_INCLUDE, ptrConfiguration->Filters},
        {m_ptrFilterSet, BFilterNodeState::FILTER_NODE_EXCLUDE, ptrConfiguration->FilterExceptions},
        {m_ptrSystemFilterSet, BFilterNodeState::FILTER_NODE_INCLUDE, ptrConfiguration->SystemFilters},
        {m_ptrSystemFilterSet, BFilterNodeState::FILTER_NODE_EXCLUDE, ptrConfiguration->SystemFiltersExceptions},
    };
    for (const auto& list : lists)
    {
        for (const std::string& entry : list.entries)
        {
            CZuError error = AddFilterItem(list.set, BFilterNodeState(list.state), entry);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }
    return CZuError::Success();
}

// A plain entry is added as a string, whereas a wildcard entry is first parsed into a term of its
// own, and a term that fails to parse is not added. A null set is accepted and left alone.
CZuError CProcessMigrationAssistantContent::AddFilterItem(std::shared_ptr<CFilterSet>& ptrSet, BFilterNodeState state,
                                                          const std::string& strItem)
{
    if (!ptrSet)
        return CZuError::Success();
    CZuError error;
    if (!CFilterTerm::IsWildcardItem(strItem))
    {
        error = ptrSet->AddFilterItem(state, strItem);
    }
    else
    {
        CFilterTermPtr ptrTerm = std::make_shared<CFilterTerm>(BFilterTermOptions(0));
        error = ptrTerm->LoadRaw(strItem);
        if (!error.IsError())
            error = ptrSet->AddFilterItem(state, ptrTerm);
    }
    return error.IsError() ? error.Push(FXLOC) : error;
}

// The state changes what a filter match means. A path in both content and filters is kept in state
// 1 but skipped in state 0. A path in the filters only is likewise kept in state 1 and skipped in
// state 0, and a path in the content only is skipped in both.
bool CProcessMigrationAssistantContent::IsFiltered(const std::string& strPath)
{
    const CFilterTermTestString test(strPath);
    const bool bInContent = IsIn(m_ptrContentSet, test);
    const bool bInFilter = IsIn(m_ptrFilterSet, test);
    const bool bInSystem = IsIn(m_ptrSystemFilterSet, test);
    if (m_nMonikerState == 1)
    {
        // Only what the regular scan covers is left out; filtered paths are collected here.
        const bool bSkip = bInContent && !bInFilter && !bInSystem;
        if (bSkip)
            LOG(5, "Part of SC-Content [%s]", strPath.c_str());
        return bSkip;
    }
    // From here any one match is enough to skip, so the order of the three tests decides only
    // which reason is logged.
    if (bInContent)
    {
        LOG(5, "Part of SC-Content [%s]", strPath.c_str());
        return true;
    }
    if (bInSystem)
    {
        LOG(5, "Filtered by system filter [%s]", strPath.c_str());
        return true;
    }
    if (bInFilter)
    {
        LOG(5, "Filtered by content filter [%s]", strPath.c_str());
        return true;
    }
    return false;
}

// Paths pass IsFiltered before they enter the set, which also drops duplicates and keeps them
// sorted. With the empty list below the loop body does not run and the caller's set is left
// unchanged.
CZuError CProcessMigrationAssistantContent::GetListOfContentsToBackup(std::set<std::string>& paths)
{
    // This system has no source of user-settings paths.
    const std::list<std::string> userSettings;
    for (const std::string& path : userSettings)
    {
        LOG(5, "User settings content [%s]", path.c_str());
        if (!IsFiltered(path))
            paths.insert(path);
    }
    return CZuError::Success();
}

// The set lives only for this call and carries the result of the listing step to the walk; a
// failed listing skips the walk.
CZuError CProcessMigrationAssistantContent::ProcessContent()
{
    std::set<std::string> paths;
    CZuError error = GetListOfContentsToBackup(paths);
    if (!error.IsError())
        error = ProcessListOfContentsToBackup(paths);
    return error.IsError() ? error.Push(FXLOC) : error;
}

// Runs in two passes: the given files are processed and the given folders queued, then the queue
// is drained. An item that cannot be examined, fetched or processed costs only itself.
CZuError CProcessMigrationAssistantContent::ProcessListOfContentsToBackup(std::set<std::string>& paths)
{
    LOG(0, "Proceess User settings");
    for (const std::string& path : paths)
    {
        bool bIsFile = true;
        CZuError examined = FXPath::DoesPathExist(path, bIsFile);
        // A path that does not exist is passed over without a log entry, unlike other errors,
        // which are logged below.
        if (FXErrorUtil::IsErrNo(examined, ENOENT))
            continue;
        if (examined.IsError())
        {
            LOG(-1, "Ignoring item [%s], error[%s]", path.c_str(), examined.AsString().c_str());
            continue;
        }
        if (!bIsFile)
        {
            // Folders wait until all directly named files are done.
            m_ptrFolderQueue->push(path);
            continue;
        }
        // The dir-change records written so far must reach the image before the next item.
        CZuError error = m_ptrCallback->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to write the DirChange records");
        std::shared_ptr<CItem> ptrItem;
        error = GetItem(path, ptrItem);
        if (error.IsError())
        {
            LOG(-1, "Ignoring item [%s], error=%s", path.c_str(), error.AsString().c_str());
            continue;
        }
        error = ProcessFile(ptrItem);
        if (error.IsError())
            LOG(-1, "Failed to process Migration Assistant item [%s], error=%s", path.c_str(), error.AsString().c_str());
    }
    // ProcessFolder pushes the subfolders it finds onto this same queue, so the loop ends only
    // when no level is left. Taking the oldest entry first gives the breadth-first order and
    // avoids recursion on deep trees.
    while (!m_ptrFolderQueue->empty())
    {
        CZuError error = m_ptrCallback->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to write the DirChange records");
        const std::string folder = m_ptrFolderQueue->pop();
        error = ProcessFolder(folder);
        if (error.IsError())
            LOG(-1, "Failed to process Migration Assistant item, error=%s", error.AsString().c_str());
    }
    return CZuError::Success();
}

// Lists one level only: subfolders are queued for the caller's loop and files are processed on the
// spot.
CZuError CProcessMigrationAssistantContent::ProcessFolder(const std::string& strFolder)
{
    // The folder's own listing (one listing per enumerator object).
    CBasicPathEnumerator listing;
    std::shared_ptr<CItem> ptrFolderItem, ptrEntry;
    CZuError error = listing.FindFirst(strFolder, ptrFolderItem, ptrEntry);
    // No more files on the first call means there is nothing to list, not a failure; the loop
    // below is then not entered and the folder counts as done.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNoMoreFiles))
        return error.Push(FXLOC, "Open failed, ItemPath=[%s]", strFolder.c_str());
    while (!error.IsError() && ptrEntry)
    {
        const std::string path = ptrEntry->GetLocalFullyQualifiedItemName();
        if (ptrEntry->IsFolder())
        {
            LOG(7, "Folder detected, adding it to queue [%s]", path.c_str());
            m_ptrFolderQueue->push(path);
        }
        else
        {
            // The file is fetched again by its path through the callback's enumerator, so it takes
            // the same route as a directly named file instead of using the listing's entry.
            std::shared_ptr<CItem> ptrItem;
            CZuError itemError = GetItem(path, ptrItem);
            // An entry that fails is logged and the listing moves on, so its siblings are still
            // processed.
            if (itemError.IsError())
                LOG(-1, "Ignoring item [%s], error[%s]", path.c_str(), itemError.AsString().c_str());
            else if ((itemError = ProcessFile(ptrItem)).IsError())
                LOG(-1, "Failed to process Migration Assistant item [%s], error [%s]", path.c_str(),
                    itemError.AsString().c_str());
        }
        error = listing.FindNext(ptrEntry);
    }
    return CZuError::Success();
}

// Success also covers the files left out here, whether filtered or already recorded. The filter
// test uses the source name, while the ancestor search uses the local one.
CZuError CProcessMigrationAssistantContent::ProcessFile(std::shared_ptr<CItem> ptrItem)
{
    if (IsFiltered(ptrItem->GetSourceFullyQualifiedItemName()))
        return CZuError::Success();
    // Starts as true so that a lookup which fails without clearing it counts as already recorded.
    // The file goes on only if the lookup fails and the flag comes back false.
    bool bInDirChange = true;
    int nCollect = 0;
    const CZuError recorded = IncrementalDirChange::CheckIfAddedToCollect(ptrItem, bInDirChange, nCollect, nullptr);
    const std::string strLocal = ptrItem->GetLocalFullyQualifiedItemName();
    if (!recorded.IsError() || bInDirChange)
    {
        LOG(3, "Item [%s] already processed as regular content", strLocal.c_str());
        return CZuError::Success();
    }
    LOG(5, "Process [%s]", strLocal.c_str());

    // The ancestors the current scan did not record, outermost first; the root never.
    std::list<std::string> ancestors;
    std::string path = strLocal;
    FXPath::RemoveTrailingDelimiter(path);
    // Cuts one component per round. "/home/u/a.txt" gives "/home/u", then "/home", then an empty
    // string, which is not added; the next search finds no slash and ends the loop. Adding at the
    // front leaves "/home" before "/home/u".
    for (;;)
    {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            break;
        path.erase(slash);
        if (path.empty())
            continue;
        // The lookup takes an item, not a path, so a DummyItem carries the folder's path without
        // fetching the real folder.
        std::shared_ptr<CItem> ptrFolder;
        try
        {
            ptrFolder = std::make_shared<DummyItem>(path, true);
        }
        catch (const std::bad_alloc&)
        {
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        }
        // The first recorded folder ends the climb, and those above it are not looked up. If
        // "/home" is recorded, only "/home/u" is left to hand on.
        if (!IncrementalDirChange::CheckIfProcessWithCurrentAttempt(ptrFolder).IsError())
            break;
        ancestors.push_front(path);
    }
    bool bHandedOn = false;
    // Parents go out before their children. An ancestor that cannot be fetched is skipped and the
    // file still follows, but a failure to flag or output one gives up the file as well.
    for (const std::string& ancestor : ancestors)
    {
        std::shared_ptr<CItem> ptrAncestor;
        CZuError error = GetItem(ancestor, ptrAncestor);
        if (error.IsError())
        {
            LOG(-1, "Ignoring item [%s], error=%s", ancestor.c_str(), error.AsString().c_str());
            continue;
        }
        LOG(5, "Processing Ancestor [%s]", ancestor.c_str());
        error = SetMigrationAssistantFlags(ptrAncestor);
        if (!error.IsError())
            error = ProcessItem(ptrAncestor);
        if (error.IsError())
            return error.Push(FXLOC);
        bHandedOn = true;
    }
    // The extra flush is needed only when an ancestor went out, so that its record is written
    // ahead of the file's own.
    if (bHandedOn)
    {
        CZuError error = m_ptrCallback->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to write the DirChange records");
    }
    CZuError error = SetMigrationAssistantFlags(ptrItem);
    if (!error.IsError())
        error = ProcessItem(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}

// The output handler is fetched for the first item and kept for all later ones. A fetch that
// succeeds but yields no handler is reported as an error, since the item would have nowhere to go.
CZuError CProcessMigrationAssistantContent::ProcessItem(std::shared_ptr<CItem> ptrItem)
{
    if (!ptrItem)
        return CZuError::Success();
    if (!m_ptrOutputHandler)
    {
        CZuError error = GetOutputHandler(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (!m_ptrOutputHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Output handler is unconfigured for migration assistant");
    // Set before OnItem, so that the handler already sees the item as new in the image.
    ptrItem->setNewInImage();
    CZuError error = m_ptrOutputHandler->OnItem(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}

// The item is ignored: whatever its path, the handler is the one for "/", which is why ProcessItem
// can keep a single handler.
CZuError CProcessMigrationAssistantContent::GetOutputHandler(std::shared_ptr<CItem>)
{
    CZuError error = m_ptrCallback->GetOutputHandler("/", m_ptrOutputHandler);
    return error.IsError() ? error.Push(FXLOC) : error;
}

// Clearing the result first keeps a caller's earlier item from passing as the answer. An item must
// come back for success, and a not-found status is an error even if one did.
CZuError CProcessMigrationAssistantContent::GetItem(const std::string& strPath, std::shared_ptr<CItem>& ptrItem)
{
    ptrItem.reset();
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Received empty file path");
    std::shared_ptr<CPathEnumerator> ptrEnumerator = m_ptrCallback->GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No path enumerator");
    const CZuError status = ptrEnumerator->GetItemByPath(strPath, strPath, ptrItem);
    if (!ptrItem || FXErrorUtil::IsErrNo(status, ENOENT) || FXErrorUtil::IsWin32(status, FXWin32::kNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "File[%s] not found", strPath.c_str());
    return CZuError::Success();
}

// Ancestor folders and files both pass through here before output. The frequency is written in
// every case, the migration flag only while flagging is on.
CZuError CProcessMigrationAssistantContent::SetMigrationAssistantFlags(std::shared_ptr<CItem> ptrItem)
{
    CBagPtr ptrBag = ptrItem->GetItemBag();
    Id::idItemDirChangeBackupFrequency.Write(*ptrBag, int32_t(1));
    if (m_bFlagItems)
        Id::idItemMigrationAssistant.Write(*ptrBag, true);
    return CZuError::Success();
}

// Nothing is left to do at the end; as a virtual step it is reached only after ProcessContent
// succeeds.
CZuError CProcessMigrationAssistantContent::Finalize() { return CZuError::Success(); }
