#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CItem.h"

// Answers, for one item of one volume, whether the file must never be replaced by a stub, with
// the reason in a text instead of a log line: the small-file rule with the volume's own block
// size (optional), the stub filters (CStubFilterRules, the archive evaluator's own rules) and the
// migration-assistant mark of the item bag (optional). The reasons:
//   "Skipping File[%s] smaller than file system block size (%lld<=%d)"
//   "Skipping File[%s] filtered by stub filters"
//   "Skipping Migration Assistant file[%s]"
//   "[%s] does not match any stub filters"   (not filtered)
// each with the item's source path.
//
// Construct, Initialize once, then IsFiltered any number of times; after Initialize the object is
// only read, so scan threads may test items concurrently.
class CBrindleStubbingFilters
{
public:
    // Block size unknown (asked of the volume by Initialize), small files skipped, no
    // migration-assistant check.
    explicit CBrindleStubbingFilters(const std::string& strVolume);
    // A block size of -1 is asked of the volume by Initialize when small files are skipped.
    CBrindleStubbingFilters(const std::string& strVolume, int32_t nBlockSize, bool bSkipSmallerFiles,
                            bool bCheckMigrationAssistant);

    // The block size (when needed and not known), then the stub-filter set. The first error,
    // pushed with "GetFSBlockSize failed" or "InitStubFilters failed"; no set is left then.
    CZuError Initialize();
    // The volume's fragment size (else its block size), from statvfs64; errno with the volume path.
    CZuError GetFSBlockSize();
    // A new stub-filter set: Win32 14 "Failed to allocate StubFilters" when none can be made.
    CZuError InitStubFilters();
    // The built-in patterns and the agent's folders; always success.
    CZuError InitUnixStubFilters();
    // Adds nothing; success.
    CZuError InitWinStubFilters();
    CZuError ParseAndLoadStubFilters(const std::string& strList);
    CZuError ParseAndLoadStubFilterExceptions(const std::string& strList);

    // True when the item must not be stubbed; the reason is replaced on every call.
    bool IsFiltered(const CItemPtr& ptrItem, std::string& strReason) const;

    int32_t GetBlockSize() const { return m_nBlockSize; }
    const std::string& GetVolume() const { return m_strVolume; }

private:
    int32_t m_nBlockSize = -1;
    CFilterSetPtr m_ptrStubFilters;
    std::string m_strVolume;
    bool m_bSkipSmallerFiles = true;
    bool m_bCheckMigrationAssistant = false;
};
