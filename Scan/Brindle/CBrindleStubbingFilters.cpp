/*
 * Decides whether a file must be left unstubbed by running up to three tests in a fixed order:
 * size against the volume's block size, the stub filter set, then the migration-assistant mark.
 * The first test that matches returns at once and supplies the reason text. Initialize prepares
 * what the first two need, the block size and the filter set, and IsFiltered only reads them. A
 * test whose data is not there is passed over rather than reported, so Initialize has to succeed
 * before the answers can be relied on.
 */
#include "Scan/Brindle/CBrindleStubbingFilters.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Brindle/CStubFilterRules.h"
#include "Scan/SXScannerConfigurationBagId.h"

CBrindleStubbingFilters::CBrindleStubbingFilters(const std::string& strVolume) : m_strVolume(strVolume) {}

CBrindleStubbingFilters::CBrindleStubbingFilters(const std::string& strVolume, int32_t nBlockSize, bool bSkipSmallerFiles,
                                                 bool bCheckMigrationAssistant)
    : m_nBlockSize(nBlockSize),
      m_strVolume(strVolume),
      m_bSkipSmallerFiles(bSkipSmallerFiles),
      m_bCheckMigrationAssistant(bCheckMigrationAssistant)
{
}

CZuError CBrindleStubbingFilters::Initialize()
{
    // The volume is asked only when the size rule is on and no size was given, so otherwise a
    // failing statvfs64 cannot make Initialize fail.
    if (m_bSkipSmallerFiles && m_nBlockSize == -1)
    {
        CZuError error = GetFSBlockSize();
        if (error.IsError())
            return error.Push(FXLOC, "GetFSBlockSize failed");
    }
    CZuError error = InitStubFilters();
    if (error.IsError())
        return error.Push(FXLOC, "InitStubFilters failed");
    return CZuError::Success();
}

CZuError CBrindleStubbingFilters::GetFSBlockSize()
{
    struct statvfs64 status = {};
    if (statvfs64(m_strVolume.c_str(), &status) < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "%s", m_strVolume.c_str());
    // The fragment size wins and f_bsize is only the fallback for a zero: with f_frsize 4096 and
    // f_bsize 1048576 the result is 4096.
    m_nBlockSize = int32_t(uint32_t(status.f_frsize != 0 ? status.f_frsize : status.f_bsize));
    LOG(0, "FileSystem block size is [%d] on %s", m_nBlockSize, m_strVolume.c_str());
    return CZuError::Success();
}

CZuError CBrindleStubbingFilters::InitStubFilters()
{
    // The old set goes first, so a failed allocation leaves no set instead of the rules of an
    // earlier call.
    m_ptrStubFilters.reset();
    CFilterSetPtr ptrSet = MakeNoThrow<CFilterSet>();
    if (!ptrSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate StubFilters");
    // The member is set before the patterns are added because InitUnixStubFilters works on the
    // member. This is why a later failure has to reset it.
    m_ptrStubFilters = ptrSet;
    CZuError error = InitUnixStubFilters();
    if (error.IsError())
        return error.Push(FXLOC, "InitStubFilters failed");
    error = CStubFilterRules::AddAgentSettings(m_ptrStubFilters);
    if (error.IsError())
    {
        // Filters without all of their patterns would let protected paths through.
        m_ptrStubFilters.reset();
        return error.Push(FXLOC, "InitStubFilters failed");
    }
    return CZuError::Success();
}

CZuError CBrindleStubbingFilters::InitUnixStubFilters()
{
    CStubFilterRules::AddBuiltIns(m_ptrStubFilters);
    return CZuError::Success();
}

CZuError CBrindleStubbingFilters::InitWinStubFilters()
{
    return CZuError::Success();
}

CZuError CBrindleStubbingFilters::ParseAndLoadStubFilters(const std::string& strList)
{
    // The patterns go into the current set, so a set must exist, and another InitStubFilters
    // discards them together with the old set.
    return CStubFilterRules::AddFilters(m_ptrStubFilters, strList);
}

CZuError CBrindleStubbingFilters::ParseAndLoadStubFilterExceptions(const std::string& strList)
{
    return CStubFilterRules::AddExceptions(m_ptrStubFilters, strList);
}

bool CBrindleStubbingFilters::IsFiltered(const CItemPtr& ptrItem, std::string& strReason) const
{
    const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
    const uint64_t ullSize = ptrItem->GetFileSize();
    // The comparison is strict: with a block size of 4096, a file of 4095 bytes is filtered and
    // one of 4096 is not; an empty file is filtered too. The test for -1 is needed because -1 cast
    // to uint64_t is the largest value, and nearly every file would count as smaller.
    if (m_bSkipSmallerFiles && m_nBlockSize != -1 && ullSize < uint64_t(int64_t(m_nBlockSize)))
    {
        strReason = FXString::Format("Skipping File[%s] smaller than file system block size (%lld<=%d)", strSource.c_str(),
                                     (long long)ullSize, m_nBlockSize);
        return true;
    }
    // The filters see the item's source path, not its local one. Without a set this test is
    // skipped and the item goes on to the next.
    if (m_ptrStubFilters && m_ptrStubFilters->IsIn(FILTER_APPLIES_ALL, CFilterTermTestString(strSource)))
    {
        strReason = FXString::Format("Skipping File[%s] filtered by stub filters", strSource.c_str());
        return true;
    }
    if (m_bCheckMigrationAssistant)
    {
        // Starts as false so that an item without a bag counts as unmarked.
        bool bMigrationAssistant = false;
        CBagPtr ptrItemBag = ptrItem->PeekItemBag();
        if (ptrItemBag)
            SXScannerConfigurationBagId::idItemMigrationAssistant.TryRead(*ptrItemBag, bMigrationAssistant);
        if (bMigrationAssistant)
        {
            strReason = FXString::Format("Skipping Migration Assistant file[%s]", strSource.c_str());
            return true;
        }
    }
    // The reason is written for an unfiltered item too, so a string reused by the caller never
    // keeps the text of the previous item.
    strReason = FXString::Format("[%s] does not match any stub filters", strSource.c_str());
    return false;
}
