#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemInterface.h"

// The index document of one item, attached to the item as interface kDocumentInterfaceId; the
// transmitter writes it. The constructor takes the item's path and kind; the gathering
// operations copy what they collect from the item (the document holds no reference to the item,
// which owns it). ToJson gives the document as one line of JSON (no line feed).
class CAnalyticsItemUnix : public CItemInterface
{
public:
    static constexpr int kDocumentInterfaceId = 3;

    explicit CAnalyticsItemUnix(const std::shared_ptr<CItem>& ptrItem);
    ~CAnalyticsItemUnix() override;

    // Owner (user and group ids) and security (permission bits) of the item, as asked.
    CZuError GatherOwnerAndSecurity(bool bCollectOwner, bool bCollectSecurity);
    // Size, times and the selected-for-access and content-push marks of the item. An item
    // without status data gives Win32 1168.
    CZuError GatherInformation();
    bool IsStub() const { return m_bStub; }

    void SetSkippedForArchiving(bool bValue) { m_bSkippedForArchiving = bValue; }
    void SetAppGUID(const std::string& strGuid) { m_strAppGuid = strGuid; }
    void SetIsStub(bool bValue) { m_bStub = bValue; }
    void SetItemFailed(bool bValue) { m_bFailed = bValue; }
    void SetErrorCode(uint32_t uCode) { m_uErrorCode = uCode; }
    void SetItemDeleted(bool bValue) { m_bDeleted = bValue; }

    std::string ToJson() const;
    // JSON string form of any bytes: quotes, backslashes and control characters escaped.
    static std::string JsonString(const std::string& strText);

private:
    std::weak_ptr<CItem> m_ptrItem;
    std::string m_strPath;
    bool m_bFolder;
    bool m_bHasInformation;
    uint64_t m_ullSize;
    int64_t m_llMTime;
    int64_t m_llCTime;
    int64_t m_llATime;
    bool m_bSelectedForAccess;
    bool m_bContentPush;
    bool m_bHasOwner;
    uint32_t m_uUid;
    uint32_t m_uGid;
    bool m_bHasSecurity;
    uint32_t m_uMode;
    std::string m_strAppGuid;
    bool m_bSkippedForArchiving;
    bool m_bStub;
    bool m_bFailed;
    uint32_t m_uErrorCode;
    bool m_bDeleted;
};
