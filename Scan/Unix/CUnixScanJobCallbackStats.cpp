// CUnixScanJobCallback: the scan totals with the Unix corrections, and the item of a symbolic
// link's target.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/ScanEngine/CLinkOwnerAccess.h"
#include "Platform/ScanEngine/CLinkOwnerRule.h"
#include "Platform/ScanEngine/CLinkRulePath.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

using namespace SXScannerConfigurationBagId;

CZuError CUnixScanJobCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                            unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                            long long& llDeletedItems)
{
    CZuError error =
        CScanJobCallback::GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders, llDeletedItems);
    if (error.IsError())
        return error.Push(FXLOC);

    bool bMultiStreamExtentBackup = false;
    idMultiStreamExtentBackup.TryRead(GetOptionsBag(), bMultiStreamExtentBackup);
    if (bMultiStreamExtentBackup)
    {
        // Large files were turned into extent entries and containers by the splitter: the
        // entries replace their files, the containers are items of their own.
        const int64_t llExtents = int64_t(idTotalExtentCount.ReadOr(GetOptionsBag(), 0));
        if (llExtents != 0)
        {
            LOG(2, "Exclude TotalExtentCount [%lld]  from Total items to Backup [%lld]", (long long)llExtents, llItems);
            llItems -= llExtents;
        }
        const int64_t llContainers = int64_t(idTotalContainerCount.ReadOr(GetOptionsBag(), 0));
        LOG(2, "Including TotalContainerCount [%lld]  from Total items to Backup [%lld]", (long long)llContainers,
            llItems);
        llItems += llContainers;
    }

    bool bHardLinks = false;
    bool bIndexV2 = false;
    idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    idIndexV2.TryRead(GetOptionsBag(), bIndexV2);
    unsigned long long ullHardLinkSize = 0;
    if (bHardLinks && bIndexV2 && GetHardLinkManagerTotalSize(ullHardLinkSize))
        ullDataSize += ullHardLinkSize;
    return CZuError::Success();
}

bool CUnixScanJobCallback::GetHardLinkManagerTotalSize(unsigned long long& ullSize)
{
    ullSize = GetHardLinkTotalSize();
    return ullSize != 0;
}

namespace
{
// Whether the path has a ".." component.
bool HasParentStep(const std::string& strPath)
{
    for (size_t nStart = 0; nStart <= strPath.size();)
    {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        if (strPath.compare(nStart, nEnd - nStart, "..") == 0)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

// A link that leads nowhere is backed up as a link; its failure names the link, the one thing a
// person can mend (the missing target alone names nothing they can find).
CZuError Dangling(const std::string& strLink, const std::string& strTarget)
{
    LOG(-1, "Symbolic link [%s] points to [%s], which does not exist", strLink.c_str(), strTarget.c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kPathNotFound,
                                   "symbolic link %s leads to %s, which does not exist; the link itself is backed up",
                                   strLink.c_str(), strTarget.c_str());
}

// A link the rule refuses on the way to the target: the failure is in the rule's words about that one.
CZuError RefusedOnTheWay(const std::string& strLink, const CLinkOwnerRule::SRefusal& refusal)
{
    LOG(-1, "Symbolic link [%s] leads through symbolic link [%s] of uid %u to [%s] of uid %u; the target is not followed",
        strLink.c_str(), refusal.strLink.c_str(), (unsigned)refusal.linkUid, refusal.strTarget.c_str(),
        (unsigned)refusal.targetUid);
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "%s", refusal.Text().c_str());
}

// A target the scan cannot reach (too many links on the way, a folder it may not search ...): the
// failure names the link, as for one that leads nowhere.
CZuError Unreachable(const std::string& strLink, const std::string& strTarget, int nErr)
{
    LOG(-1, "The target [%s] of symbolic link [%s] cannot be reached: %s", strTarget.c_str(), strLink.c_str(),
        std::strerror(nErr));
    return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "the target %s of symbolic link %s cannot be reached: %s",
                                   strTarget.c_str(), strLink.c_str(), std::strerror(nErr));
}
}  // namespace

CZuError CUnixScanJobCallback::JudgeLinkTarget(const CItem& link, const struct stat& linkStatus,
                                               const std::string& strTarget, CLinkChain& chain)
{
    const std::string& strLink = link.GetLocalFullyQualifiedItemName();
    // The user the walk of the target is held to: the one the link's own walk is held to (a link
    // met below a user's target is judged against that user, whoever made it), else the link's
    // owner unless root made it.
    CLinkChain within;
    CLinkChain::ReadFrom(link.GetWorkUnitBag(), within);
    chain = CLinkChain();
    chain.bLinkTarget = true;
    if (within.IsBound())
    {
        chain.owner = within.owner;
        chain.strLink = within.strLink;
    }
    else if (linkStatus.st_uid != 0)
    {
        chain.owner = linkStatus.st_uid;
        chain.strLink = strLink;
    }
    const bool bOwnerRule = chain.IsBound();
    CLinkOwnerAccess::SOpened opened;
    CLinkOwnerRule::SRefusal refusal;
    CLinkRulePath::SWay way;
    int err = CLinkOwnerAccess::Open(chain.owner, strTarget, opened, refusal, way);
    if (err == 0 && !chain.IsBound() && way.uid != 0)
    {
        // Root's link whose way passes a link a user made: what lies behind that one is reached
        // as its user reaches it.
        chain.owner = way.uid;
        chain.strLink = way.strLink;
        err = CLinkOwnerAccess::Open(chain.owner, strTarget, opened, refusal, way);
    }
    if (err == EACCES && !refusal.strLink.empty())
    {
        return RefusedOnTheWay(strLink, refusal);
    }
    if (err == ENOENT || err == ENOTDIR)
        return Dangling(strLink, strTarget);
    refusal.strLink = strLink;
    refusal.linkUid = chain.owner;
    refusal.strTarget = strTarget;
    if (chain.strLink != strLink)
        refusal.strThrough = chain.strLink;
    if (err == EACCES && chain.IsBound())
    {
        // The user cannot pass a folder on the way: nothing there is the user's to read.
        refusal.eReason = CLinkOwnerRule::eUnreadable;
        err = 0;
    }
    else if (err != 0)
        return Unreachable(strLink, strTarget, err);
    else if (CLinkOwnerAccess::Admit(chain.owner, bOwnerRule, true, opened, refusal))
    {
        chain.Judged(opened.status);
        return CZuError::Success();
    }
    LOG(-1, "Symbolic link [%s]: %s; the target is not followed", strLink.c_str(), refusal.Text().c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "%s", refusal.Text().c_str());
}

CZuError CUnixScanJobCallback::GetItemFromSymLink(const std::shared_ptr<CItem>& ptrLink, std::shared_ptr<CItem>& ptrTarget)
{
    ptrTarget.reset();
    if (!ptrLink)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No symbolic link item");

    const std::string& strLink = ptrLink->GetLocalFullyQualifiedItemName();
    std::string strTarget;
    CZuError error = FXPath::ReadLink(strLink, strTarget);
    if (FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsErrNo(error, EINVAL))
    {
        // Gone, or no longer a link, since the walk read it: the walk took what was there.
        LOG(2, "Symbolic link [%s] changed while scanning; its target is not followed", strLink.c_str());
        return CZuError::Success();
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read symbolic link [%s]", strLink.c_str());

    while (strTarget.compare(0, 2, "./") == 0)
        strTarget.erase(0, 2);
    if (strTarget.empty() || strTarget[0] != '/')
    {
        std::string strParent = ptrLink->GetLocalFullyQualifiedParentFolder();
        if (strParent.empty() || strParent.back() != '/')
            strParent += '/';
        strTarget = strParent + strTarget;
    }
    if (HasParentStep(strTarget))
    {
        // ".." after a link on the way leads above that link's target, not back to the folder
        // the link's name lies in: the name is resolved as the walk will reach it.
        CLinkOwnerRule::SRefusal refusal;
        std::string strResolved;
        const int err = CLinkRulePath::ResolvePath(strTarget, strResolved, refusal);
        if (err == EACCES && !refusal.strLink.empty())
        {
            return RefusedOnTheWay(strLink, refusal);
        }
        if (err == ENOENT || err == ENOTDIR)
            return Dangling(strLink, strTarget);
        if (err != 0)
            return Unreachable(strLink, strTarget, err);
        strTarget = strResolved;
    }
    error = FXPath::MakeAbsolutePath(strTarget);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot make the target of symbolic link [%s] absolute", strLink.c_str());

    struct stat linkStatus;
    bool bLinkStatus = ptrLink->HasStatData();
    if (bLinkStatus)
        linkStatus = ptrLink->GetStatData();
    else
        bLinkStatus = lstat(strLink.c_str(), &linkStatus) == 0;
    if (!bLinkStatus)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read the status of symbolic link [%s]", strLink.c_str());
    CLinkChain chain;
    error = JudgeLinkTarget(*ptrLink, linkStatus, strTarget, chain);
    if (error.IsError())
        return error;

    FXFile::CFileData fileData(strTarget, FXFile::CFileData::eSplitParentAndName);
    std::string strSource = strTarget;
    std::string strMapped;
    if (m_ptrContentMapper && m_ptrContentMapper->ReverseTranslatePath(strTarget, strMapped) && !strMapped.empty())
        strSource = strMapped;

    ptrTarget = MakeNoThrow<CFindFirstItem>(ptrLink->GetWorkUnitBag(), strTarget, strSource, fileData);
    if (!ptrTarget)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot allocate the item of [%s]", strTarget.c_str());
    // The walk of the target is held to the user the chain binds (OnSymLink queues it so).
    if (chain.IsBound())
        chain.WriteTo(*ptrTarget->GetItemBag());
    return CZuError::Success();
}
