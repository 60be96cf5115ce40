#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

// The StubCollect file of one volume: one line per stubbing candidate the chain head hands it,
//   "|<escaped source path>:<file id or -1>|<stubbing time, Unix s>:<data-version GUID>|<flag>\n"
// The GUID is the item bag's "DATA_VERSION_GUID", "NO_DATA_GUID" when the bag has none; the flag
// is "R" whenever the GUID field is not empty, so nearly every line carries it. "R" does NOT say
// that a file needs no archive copy: nothing may read it so (docs/platform/16-archiving.md).
//
// The entry limit (0: none) holds exactly: the scan threads of the volume share the consumer, and
// the test of the count, the write of the line and the count move together under one lock. A
// refused candidate logs one line and is success. The file is written like every collect file
// (temporary name, renamed when closed); the processed-items count is the number of lines.
class CStubCandidateConsumer : public CUnixFlatCollectFile
{
public:
    static constexpr const char* kNoDataGuid = "NO_DATA_GUID";

    CStubCandidateConsumer(int64_t llJobId, const std::string& strFileName, const std::string& strMode,
                           CTimeStamp tsStubbingTime, uint32_t uEntryLimit, const CTimeStamp& tsArchivingRefTime,
                           const CBagPtr& ptrBag);
    ~CStubCandidateConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    // The line of one candidate (with its line feed).
    std::string FormatLine(const CItem& item) const;
    const CTimeStamp& GetStubbingTime() const { return m_tsStubbingTime; }
    uint32_t GetEntryLimit() const { return m_uEntryLimit; }

private:
    CTimeStamp m_tsStubbingTime;
    uint32_t m_uEntryLimit;
    // A copy of the archiving reference time, cleared once the limit is met; read by nobody.
    CTimeStamp m_tsArchivingRefTime;
    CBagPtr m_ptrBag;
    std::mutex m_mutex;
};

typedef std::shared_ptr<CStubCandidateConsumer> CStubCandidateConsumerPtr;
