// CScanJobCallback: the paths queued for the next scan pass (symbolic-link targets, long paths,
// new mount points). The scan threads push concurrently; each queue has its own lock. The
// retry loop reads the queues only between passes.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Scan/CScanJobCallback.h"

namespace
{
// The item's source name, with "/" added for a folder (the retry loop takes a trailing "/" as
// the folder mark).
std::string QueueEntryPath(const CItem& item)
{
    std::string path = item.GetSourceFullyQualifiedItemName();
    if (item.IsFolder())
        FXPath::AppendTrailingDelimiter(path);
    return path;
}

// The queue entry of an item a walk met and leaves to a pass of its own: a walk held to a user
// (CLinkChain) holds that pass to the same user, and to this very entry.
std::string MetEntry(const CItem& item, const std::string& strEntry)
{
    CLinkChain chain;
    if (!CLinkChain::ReadFrom(item.GetWorkUnitBag(), chain) || !chain.IsBound())
        return strEntry;
    chain.bLinkTarget = false;
    chain.bJudged = false;
    if (item.HasStatData())
        chain.Judged(item.GetStatData());
    return chain.Attach(strEntry);
}
}  // namespace

void CScanJobCallback::EnableSymLink()
{
    auto_lock guard(m_csSymLink);
    if (m_ptrSymLinkQueue)
        return;
    QDPI_Keyclient platform;
    const char* folder = platform.getPumbrelTempDirectory();
    m_ptrSymLinkQueue = std::make_shared<QdFIFO<std::string>>(folder ? std::string(folder) : std::string());
}

std::shared_ptr<QdFIFO<std::string>> CScanJobCallback::GetSymLinkQueue()
{
    auto_lock guard(m_csSymLink);
    return m_ptrSymLinkQueue;
}

CZuError CScanJobCallback::OnSymLink(std::shared_ptr<CItem> ptrItem)
{
    // The queue pointer is read under its lock: another scan thread may be creating it.
    if (!GetSymLinkQueue())
        return CZuError::Success();

    std::shared_ptr<CItem> ptrTarget;
    CZuError error = GetItemFromSymLink(ptrItem, ptrTarget);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrTarget)
        return CZuError::Success();

    LOG(5, "item '%s' is not processed. will add to sym-link WUM", ptrTarget->GetSourceFullyQualifiedItemName().c_str());
    // A target the link's user holds the walk to is queued with that chain (GetItemFromSymLink).
    CLinkChain chain;
    CLinkChain::ReadFrom(ptrTarget->GetItemBag(), chain);
    const std::string path = chain.Attach(QueueEntryPath(*ptrTarget));
    auto_lock guard(m_csSymLink);
    m_ptrSymLinkQueue->push(path);
    return CZuError::Success();
}

void CScanJobCallback::OnWalkRootOpened(int fdFolder, uid_t owner)
{
    m_followedTargets.RecordWalkedRoot(fdFolder, owner);
}

void CScanJobCallback::OnWalkRootEntry(int fdParent, const char* name, const struct stat& status, uid_t owner)
{
    m_followedTargets.RecordWalkedEntry(fdParent, name, status, owner);
}

std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>>
CScanJobCallback::GetWalkedEntries(uid_t owner)
{
    return m_followedTargets.WalkedEntries(owner);
}

std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>> CScanJobCallback::GetWalkedRoots(uid_t owner)
{
    return m_followedTargets.WalkedRoots(owner);
}

CZuError CScanJobCallback::GetItemFromSymLink(const std::shared_ptr<CItem>& /*ptrLink*/,
                                              std::shared_ptr<CItem>& /*ptrTarget*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::OnLongPath(std::shared_ptr<CItem> ptrItem, std::string strSourceVolume)
{
    if (!ptrItem)
        return CZuError::Success();
    const std::string path = QueueEntryPath(*ptrItem);
    const std::string entry =
        MetEntry(*ptrItem, FXErrorUtil::Format("%s<SRCVOL>%s</SRCVOL>", path.c_str(), strSourceVolume.c_str()));
    auto_lock guard(m_csLongPath);
    m_ptrLongPathQueue->push(entry);
    return CZuError::Success();
}

CZuError CScanJobCallback::OnNewMountPath(std::shared_ptr<CItem> ptrItem)
{
    if (!ptrItem)
        return CZuError::Success();
    const std::string path = QueueEntryPath(*ptrItem);
    LOG(0, "Adding path to NewMountPath queue %s", path.c_str());
    const std::string entry = MetEntry(*ptrItem, path);
    auto_lock guard(m_csNewMountPath);
    m_ptrNewMountPathQueue->push(entry);
    return CZuError::Success();
}
