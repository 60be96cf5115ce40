/*
 * Turns listed source paths into collected items one at a time, without a directory walk. Process
 * drives the work: it filters the path, maps it to a local one, looks up the item, checks that the
 * user may read it and passes it to the output handler of its source volume. Configure belongs
 * before the first Process: without it, volumes come from the mount table and failures are only
 * returned, not recorded. The last matched root and the handlers found so far are kept between
 * calls, so neighbouring paths skip most of the volume lookup.
 */
#include "Scan/CProcessCriteriaBasedCollect.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/Unix/DummyMountItem.h"

namespace
{
// Filter test on the path itself, files and folders alike.
const int kAppliesToAll = 7;
}  // namespace

CProcessCriteriaBasedCollect::CProcessCriteriaBasedCollect(const std::shared_ptr<CFilterSet>& ptrIncludeSet,
                                                           const std::shared_ptr<CFilterSet>& ptrExcludeSet,
                                                           std::shared_ptr<CScanJobCallback>& ptrCallback)
    : m_ptrIncludeSet(ptrIncludeSet), m_ptrExcludeSet(ptrExcludeSet), m_nLastRoot(0), m_ptrCallback(ptrCallback)
{
}

CProcessCriteriaBasedCollect::~CProcessCriteriaBasedCollect() {}

CZuError CProcessCriteriaBasedCollect::Configure()
{
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set");
    // Replaces the check made at construction, so the one Process uses is built when Configure
    // runs.
    m_userRead = CUserReadCheck();
    ContentMapperAPIPtr ptrMapper = m_ptrCallback->GetContentMapper();
    if (ptrMapper)
    {
        for (const auto& entry : ptrMapper->GetMappingTable())
            m_sourceRoots.emplace_back(entry.first, false);
        // Marks the roots that hold another root, once here instead of for each path. With "/mnt"
        // and "/mnt/share1", "/mnt" becomes true and "/mnt/share1" stays false. The inequality
        // test keeps a root from being compared with itself.
        for (auto& root : m_sourceRoots)
        {
            for (const auto& other : m_sourceRoots)
            {
                if (other.first != root.first && FXPath::IsAncestorOf(root.first, other.first, false))
                    root.second = true;
            }
        }
        m_nLastRoot = 0;
    }
    CZuError error = m_ptrCallback->GetScanFailureConsumer(m_ptrFailureConsumer);
    // The consumer is optional: on an error the pointer is emptied and Configure still succeeds,
    // which is why Process tests it before each use.
    if (error.IsError())
    {
        LOG(-1, "Failed to get scan failure consumer due to %s", error.AsString().c_str());
        m_ptrFailureConsumer.reset();
    }
    return CZuError::Success();
}

std::string CProcessCriteriaBasedCollect::LongestRootOf(const std::string& strPath) const
{
    std::string best;
    for (const auto& root : m_sourceRoots)
    {
        // An empty best lets the first matching root in; after that only a root at least as long
        // replaces it. Two different roots of equal length cannot both hold one path, so the order
        // of the roots does not change the result.
        if (root.first.size() >= best.size() && FXPath::IsAncestorOf(root.first, strPath, true))
            best = root.first;
    }
    return best;
}

CZuError CProcessCriteriaBasedCollect::GetSourceVolumeName(const std::string& strPath, std::string& strVolume)
{
    // The root list is empty when there is no content mapper or its table has no entries.
    if (m_sourceRoots.empty())
    {
        // The item is not followed: a link belongs to its folder's volume.
        CZuError error = FXPath::QDGetVolumeNameOfItem(strPath, strVolume);
        return error.IsError() ? error.Push(FXLOC) : error;
    }
    // The last root answers when nothing deeper could hold the path.
    const auto& last = m_sourceRoots[m_nLastRoot];
    // After "/mnt/share1/f", the path "/mnt/share1/g" is answered here without a search. "/mnt" is
    // not taken this way, because "/mnt/share1/g" lies under it too but belongs to the deeper
    // root.
    if (!last.second && FXPath::IsAncestorOf(last.first, strPath, true))
    {
        strVolume = last.first;
        return CZuError::Success();
    }
    const std::string best = LongestRootOf(strPath);
    if (best.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to find a source volume in the map for path [%s]",
                                       strPath.c_str());
    // The index is stored for a root with others inside it as well; the shortcut above then passes
    // over it and the full search runs again.
    for (size_t i = 0; i < m_sourceRoots.size(); ++i)
    {
        if (m_sourceRoots[i].first == best)
            m_nLastRoot = i;
    }
    strVolume = best;
    return CZuError::Success();
}

CZuError CProcessCriteriaBasedCollect::ConfigureOutputHandler(const std::string& strPath)
{
    std::string strVolume;
    CZuError error = GetSourceVolumeName(strPath, strVolume);
    if (error.IsError())
        return error.Push(FXLOC);
    // The handler is tested too because the current volume name starts out empty, before there is
    // a handler to go with it.
    if (strVolume == m_strCurrentVolume && m_ptrCurrentHandler)
        return CZuError::Success();
    // Switching back to a volume seen before takes its handler from the map, so a list that
    // alternates between two volumes asks the callback once for each.
    auto known = m_outputHandlers.find(strVolume);
    if (known != m_outputHandlers.end())
    {
        m_strCurrentVolume = strVolume;
        m_ptrCurrentHandler = known->second;
        return CZuError::Success();
    }
    std::shared_ptr<COutputHandler> ptrHandler;
    error = m_ptrCallback->GetOutputHandler(strVolume, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    // A null handler that comes with a success status becomes an error here, so Process can use
    // the current handler without testing it.
    if (!ptrHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Output handler unconfigured for volume '%s'", strVolume.c_str());
    // State changes only after every check has passed. A failed request leaves the former volume
    // and handler in place, still belonging together.
    m_outputHandlers[strVolume] = ptrHandler;
    m_ptrCurrentHandler = ptrHandler;
    m_strCurrentVolume = strVolume;
    return CZuError::Success();
}

// Tests the source path as listed, before translation, so exclude terms have to match source
// paths, not local ones. Without an exclude set no path is filtered.
bool CProcessCriteriaBasedCollect::IsFiltered(const std::string& strPath)
{
    CFilterTermTestString test(strPath);
    if (m_ptrExcludeSet && m_ptrExcludeSet->IsIn(kAppliesToAll, test))
    {
        LOG(5, "Filtered by content filter, Folder=(%s) TestString=(%s)", strPath.c_str(),
            test.GetStringWithLeadingBackslash());
        return true;
    }
    LOG(5, "Not filtered, Folder=(%s) TestString=(%s)", strPath.c_str(), test.GetStringWithLeadingBackslash());
    return false;
}

CZuError CProcessCriteriaBasedCollect::Process(const std::string& strPath)
{
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set");
    // An excluded path counts as success: it gets no item and no entry among the failures.
    if (IsFiltered(strPath))
        return CZuError::Success();
    // Starts as the source path, which is what the lookup uses when there is no content mapper.
    std::string strLocal = strPath;
    ContentMapperAPIPtr ptrMapper = m_ptrCallback->GetContentMapper();
    if (ptrMapper)
        ptrMapper->TranslatePath(strPath, strLocal);
    std::shared_ptr<CPathEnumerator> ptrEnumerator = m_ptrCallback->GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No path enumerator");
    CItemPtr ptrItem;
    const CZuError lookup = ptrEnumerator->GetItemByPath(CBagPtr(), strLocal, strPath, ptrItem);
    if (lookup.IsError())
    {
        if (m_ptrFailureConsumer)
        {
            if (ptrItem)
            {
                // An item missing from the failure list would be lost without trace.
                CZuError error = m_ptrFailureConsumer->Process(ptrItem);
                // If the failure cannot be recorded, that error is returned instead, with the
                // lookup error in its text so that neither cause is lost.
                if (error.IsError())
                    return error.Push(FXLOC, "Cannot put [%s] on the scan failures (%s)", strPath.c_str(),
                                      lookup.AsString(eErrorOutputText).c_str());
            }
            else
            {
                CZuError error = DummyItem::Report(std::make_shared<DummyMountItem>(strPath, false),
                                                   *m_ptrFailureConsumer, lookup);
                if (error.IsError())
                    return error.Push(FXLOC);
            }
        }
        // Returned even when the failure was recorded, so the caller knows that this path was not
        // collected.
        return lookup;
    }
    // Folders, links and other special items skip this check. It comes before the handler is
    // chosen, so a refused file does not get into a collect file.
    if (m_userRead.IsActive() && ptrItem->IsRegularFile())
    {
        const int refused = m_userRead.CheckPath(ptrItem->GetLocalFullyQualifiedItemName());
        if (refused != 0)
        {
            ptrItem->SetErrorCode(refused);
            // The text about the user fits only a refusal of permission. Another code, such as
            // ENOENT for a file that vanished after the lookup, is set without it.
            if (refused == EACCES || refused == EPERM)
                ptrItem->SetErrorText(m_userRead.RefusalText());
            if (m_ptrFailureConsumer)
            {
                CZuError error = m_ptrFailureConsumer->Process(ptrItem);
                if (error.IsError())
                    return error.Push(FXLOC, "Cannot put [%s] on the scan failures", strPath.c_str());
            }
            return FXErrorUtil::ErrorErrNo(FXLOC, refused, "[%s] is %s", strPath.c_str(), m_userRead.RefusalText().c_str());
        }
    }
    LOG(3, " Source : [%s] => Local [%s]", ptrItem->GetSourceFullyQualifiedItemName().c_str(),
        ptrItem->GetLocalFullyQualifiedItemName().c_str());
    // Takes the source path, not the local one, because the roots it is compared with are source
    // roots.
    CZuError error = ConfigureOutputHandler(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrCurrentHandler->OnItem(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}
