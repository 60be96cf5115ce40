/*
 * Builds the JSON index document of one scanned item. Path and kind are taken at construction, the
 * two gathering methods copy status data while the item still exists, and setters add the outcome
 * marks. ToJson then works from the copies alone and leaves out the groups that were not gathered.
 */
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

// The item is kept as a weak pointer because it owns this document; a shared one would form a
// cycle and neither would be freed. A null item gives an empty path and kind "file".
CAnalyticsItemUnix::CAnalyticsItemUnix(const std::shared_ptr<CItem>& ptrItem)
    : m_ptrItem(ptrItem), m_bFolder(ptrItem && ptrItem->IsFolder()), m_bHasInformation(false), m_ullSize(0),
      m_llMTime(0), m_llCTime(0), m_llATime(0), m_bSelectedForAccess(false), m_bContentPush(false),
      m_bHasOwner(false), m_uUid(0), m_uGid(0), m_bHasSecurity(false), m_uMode(0), m_bSkippedForArchiving(false),
      m_bStub(false), m_bFailed(false), m_uErrorCode(0), m_bDeleted(false)
{
    if (ptrItem)
        m_strPath = ptrItem->GetSourceFullyQualifiedItemName();
}

CAnalyticsItemUnix::~CAnalyticsItemUnix() {}

CZuError CAnalyticsItemUnix::GatherOwnerAndSecurity(bool bCollectOwner, bool bCollectSecurity)
{
    std::shared_ptr<CItem> ptrItem = m_ptrItem.lock();
    // Checked before the status data, so asking for nothing succeeds even for an item that has
    // none or is gone.
    if (!bCollectOwner && !bCollectSecurity)
        return CZuError::Success();
    if (!ptrItem || !ptrItem->HasStatData())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No status data for [%s]", m_strPath.c_str());
    const struct stat& status = ptrItem->GetStatData();
    if (bCollectOwner)
    {
        m_bHasOwner = true;
        m_uUid = status.st_uid;
        m_uGid = status.st_gid;
    }
    if (bCollectSecurity)
    {
        m_bHasSecurity = true;
        // Drops the file-type bits and keeps the permissions with set-uid, set-gid and sticky:
        // 0100644 becomes 0644.
        m_uMode = status.st_mode & 07777;
    }
    return CZuError::Success();
}

CZuError CAnalyticsItemUnix::GatherInformation()
{
    std::shared_ptr<CItem> ptrItem = m_ptrItem.lock();
    if (!ptrItem || !ptrItem->HasStatData())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No status data for [%s]", m_strPath.c_str());
    m_bHasInformation = true;
    // Folders are given size 0, whatever their status data says.
    m_ullSize = m_bFolder ? 0 : ptrItem->GetFileSize();
    m_llMTime = ptrItem->GetLastWriteTime().AsUnixTime();
    m_llCTime = ptrItem->GetLastChangeTime().AsUnixTime();
    m_llATime = ptrItem->GetLastAccessTime().AsUnixTime();
    m_bSelectedForAccess = ptrItem->IsSelectedForAccess();
    // Starts as false and the read's result is ignored, since a missing mark is normal and not an
    // error.
    bool bContentPush = false;
    ptrItem->GetItemBag()->TryRead("ContentPush", bContentPush);  // the mark the analytics link leaves
    m_bContentPush = bContentPush;
    return CZuError::Success();
}

std::string CAnalyticsItemUnix::JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (unsigned char c : strText)
    {
        if (c == '"' || c == '\\')
        {
            strOut += '\\';
            strOut += char(c);
        }
        else if (c < 0x20 || c == 0x7f)
            strOut += FXErrorUtil::Format("\\u%04x", unsigned(c));
        else
            strOut += char(c);
    }
    return strOut + "\"";
}

std::string CAnalyticsItemUnix::ToJson() const
{
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string strJson = "{\"path\":" + JsonString(m_strPath) + ",\"kind\":\"" + (m_bFolder ? "folder" : "file") + "\"";
    // The casts make the arguments match %llu and %lld on platforms where the 64-bit types are
    // plain long.
    if (m_bHasInformation)
        strJson += FXErrorUtil::Format(",\"size\":%llu,\"mtime\":%lld,\"ctime\":%lld,\"atime\":%lld",
                                       (unsigned long long)m_ullSize, (long long)m_llMTime, (long long)m_llCTime,
                                       (long long)m_llATime);
    if (m_bHasOwner)
        strJson += FXErrorUtil::Format(",\"uid\":%u,\"gid\":%u", m_uUid, m_uGid);
    // Written as a quoted string, because JSON numbers cannot have the leading zero of a mode such
    // as 0644.
    if (m_bHasSecurity)
        strJson += FXErrorUtil::Format(",\"mode\":\"%04o\"", m_uMode);
    strJson += ",\"appGuid\":" + JsonString(m_strAppGuid);
    // These marks are written in every document; selectedForAccess and contentPush read false
    // until GatherInformation has succeeded.
    strJson += FXErrorUtil::Format(",\"failed\":%s,\"errorCode\":%u,\"deleted\":%s,\"stub\":%s,\"skippedForArchiving\":%s,"
                                   "\"selectedForAccess\":%s,\"contentPush\":%s}",
                                   flag(m_bFailed), m_uErrorCode, flag(m_bDeleted), flag(m_bStub),
                                   flag(m_bSkippedForArchiving), flag(m_bSelectedForAccess), flag(m_bContentPush));
    return strJson;
}
