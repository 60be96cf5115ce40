#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemEvaluator.h"

// Selects a recalled file for re-stubbing when the stub cache holds a valid stub (type 2) of this
// subclient for it, made from exactly the file's current data: the entry's modification time
// equals the file's to the nanosecond. An entry whose time or owner differs is deleted; one that
// cannot be read or parsed is kept. Holds no changing state; scan threads call it concurrently.
class CRestubbingEvaluator : public CItemEvaluator
{
public:
    CRestubbingEvaluator(const std::string& strStubCacheRoot, uint64_t ullDeviceId, uint64_t ullAppId,
                         const std::string& strAppGUID, bool bTrueUp);
    ~CRestubbingEvaluator() override;
    bool IsSelected(const CItemPtr& ptrItem) override;

    const std::string& GetStubCacheRoot() const { return m_strStubCacheRoot; }
    uint64_t GetDeviceId() const { return m_ullDeviceId; }

private:
    std::string m_strStubCacheRoot;
    uint64_t m_ullDeviceId;
    uint64_t m_ullAppId;
    std::string m_strAppGUID;
    bool m_bTrueUp;
};

typedef std::shared_ptr<CRestubbingEvaluator> CRestubbingEvaluatorPtr;
