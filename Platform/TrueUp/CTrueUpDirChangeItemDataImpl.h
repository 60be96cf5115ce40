#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemBaseInfo.h"

// The item information of a dir-change record in a true-up job: what the scan saw of the item
// (times, size, offline mark) besides what every record carries (selected, collect-file id,
// backup frequency, ACL-only mark).
//
// Record text (FormatFields / ParseFields): the fields every dir-change reader understands come
// first, exactly as an ordinary record writes them, so a reader of ordinary records still finds
// "selected" and "collect-file id" in a true-up image:
//   |<IS>s|<CI>n[|<BFQ>f][|<ACL>1]|<TUWT>w|<TUCT>c|<TUSZ>z|<TUOF>o[|<TUDV>d][|<TURV>r]
// w and c are the last write and change times in time-stamp ticks (100 ns since 1601, signed
// decimal, 0 for a clear time), z the size in bytes, o 1 for an offline (stub) item, d the data
// version text in the work-file name encoding (only when not empty), r the reserved value (only
// when not 0). Tags are read in any letter case; a field of another tag is left alone; a missing
// or malformed value leaves its default (0, false, empty). The deleted mark is never written.
class CTrueUpDirChangeItemDataImpl : public CDirChangeItemBaseInfo
{
public:
    CTrueUpDirChangeItemDataImpl();
    CTrueUpDirChangeItemDataImpl(const CTimeStamp& tsLastWrite, const CTimeStamp& tsLastChange, uint64_t ullSize,
                                 bool bSelected, bool bDeleted, int nCollectFileId, uint32_t uBackupFrequency,
                                 uint64_t ullReserved, const std::string& strDataVersion, bool bOffline, bool bACLOnly);
    ~CTrueUpDirChangeItemDataImpl() override;

    // The record text of the value (the fields above, each starting with "|").
    std::string FormatFields() const;
    // Sets the value from the fields of a stored record (each field without its leading "|"),
    // after the base fields; always success.
    CZuError ParseFields(const std::vector<std::string>& fields) override;

    const CTimeStamp& GetLastWriteTime() const { return m_tsLastWrite; }
    const CTimeStamp& GetLastChangeTime() const { return m_tsLastChange; }
    uint64_t GetFileSize() const { return m_ullSize; }
    bool isSelected() const { return m_bSelected; }
    void SetIsSelected(bool bSelected) { m_bSelected = bSelected; }
    bool GetIsDeleted() const override { return m_bDeleted; }
    void SetIsDeleted(bool bDeleted) override { m_bDeleted = bDeleted; }
    int GetCollectFileId() const { return m_nCollectFileId; }
    void SetCollectFileId(int nId) { m_nCollectFileId = nId; }
    // The frequency keeps its low four bits, as in every dir-change record.
    uint32_t GetBackupFrequency() const { return m_uBackupFrequency; }
    void SetBackupFrequency(uint32_t uFrequency) { m_uBackupFrequency = uFrequency & 0xF; }
    uint64_t GetReserved() const { return m_ullReserved; }
    const std::string& GetDataVersion() const { return m_strDataVersion; }
    bool IsOffline() const { return m_bOffline; }
    bool IsACLOnly() const { return m_bACLOnly; }
    void SetACLOnly(bool bACLOnly) { m_bACLOnly = bACLOnly; }

private:
    CTimeStamp m_tsLastWrite;
    CTimeStamp m_tsLastChange;
    uint64_t m_ullSize;
    bool m_bSelected;
    bool m_bDeleted;
    int m_nCollectFileId;
    uint32_t m_uBackupFrequency;
    uint64_t m_ullReserved;
    std::string m_strDataVersion;
    bool m_bOffline;
    bool m_bACLOnly;
};

typedef std::shared_ptr<CTrueUpDirChangeItemDataImpl> CTrueUpDirChangeItemDataImplPtr;
