// CArchiveEvaluator: the stub filters (paths never archived) and the extension list.
#include <vector>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Platform/Services/QDPI_Stowkeep.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/SXScannerConfigurationBagId.h"

const char* const CArchiveEvaluator::kBuiltInStubFilters[29] = {
    "/usr/**",     "/bin/**",   "/lib/**",   "/boot/**",   "/dev/**",    "/etc/**",    "/var/**",  "/tmp/**",
    "/sbin/**",    "/lib64/**", "/opt/**",   "/sys/**",    "/kernel/**", "/devices/**", "/proc/**", "/selinux/**",
    "/stand/**",   "/**/*.a",   "/**/*.so",  "/**/*.so.*", "/**/*.lib",  "/**/*.la",   "/**/*.o",  "/**/*.ln",
    "/**/*.sl",    "/**/*.csh", "/**/*.sh",  "/**/*.ksh",  "/**/.DATACLASS_*/**/"};

namespace
{
const char* const kSection = "FileSystemAgent";
const int kCounterStubFilter = 26;

void AddEntries(const CFilterSetPtr& ptrSet, const std::string& strList, int nState, const char* strLogFormat)
{
    if (strList.empty() || !ptrSet)
        return;
    for (const std::string& strPiece : FXString::Split(strList, " "))
    {
        if (strPiece.empty())
            continue;
        LOG(0, strLogFormat, strPiece.c_str());
        FXErrorUtil::Ignore(ptrSet->AddFilterItem(BFilterNodeState(nState), strPiece), FXLOC,
                            "an entry the set refuses is dropped");
    }
}
}  // namespace

CZuError CArchiveEvaluator::InitStubFilters()
{
    CFilterSetPtr ptrSet = MakeNoThrow<CFilterSet>();
    if (!ptrSet)
        return FXErrorUtil::ErrorErrNo(FXLOC, 12, "CFilterSet");
    m_ptrStubFilters = ptrSet;
    for (const char* strPattern : kBuiltInStubFilters)
        FXErrorUtil::Ignore(ptrSet->AddFilter(strPattern), FXLOC, "the built-in patterns are well-formed");

    // The agent's own folders; a folder the platform cannot name adds nothing.
    const std::string strClient = QDPI_Focus::getFocusClientName(true);
    QDPI_Base base;
    QDPI_EventManager events;
    QDPI_Keyclient keyclient;
    QDPI_Stowkeep stowkeep;
    for (const char* strFolder : {base.getPumbrelTempDirectory(), base.getPumbrelDirectory(), events.getLogFilesDirectory(),
                                  keyclient.getJobResultsDirectory(strClient), stowkeep.getIndexCacheDirectory(strClient)})
        if (strFolder && *strFolder)
            FXErrorUtil::Ignore(ptrSet->AddFilter(strFolder), FXLOC, "an entry the set refuses is dropped");

    QDPlatformInfo settings;
    std::string strValue;
    if (settings.getString(kSection, "sSTUB_PRUNE_PATTERNS", strValue) && !strValue.empty())
        ParseAndLoadStubFilters(strValue);
    strValue.clear();
    if (settings.getString(kSection, "sSTUB_PRUNE_EXCEPTIONS", strValue) && !strValue.empty())
        ParseAndLoadStubFilterExceptions(strValue);
    return CZuError::Success();
}

void CArchiveEvaluator::ParseAndLoadStubFilters(const std::string& strList)
{
    AddEntries(m_ptrStubFilters, strList, BFilterNodeState::FILTER_NODE_INCLUDE, "Adding [%s] to stub filters");
}

void CArchiveEvaluator::ParseAndLoadStubFilterExceptions(const std::string& strList)
{
    AddEntries(m_ptrStubFilters, strList, BFilterNodeState::FILTER_NODE_EXCLUDE, "Adding [%s] to stub filter exception");
}

CZuError CArchiveEvaluator::InitExtensionList(const std::string& strList)
{
    if (strList.empty())
        return CZuError::Success();
    const std::vector<std::string> pieces = FXString::Split(strList, ",");
    if (pieces.empty())
    {
        LOG(0, "Couldn't parse invalid extension list [%s]", strList.c_str());
        return CZuError::Success();
    }
    CFilterSetPtr ptrSet = MakeNoThrow<CFilterSet>();
    if (!ptrSet)
        return FXErrorUtil::ErrorWin32(FXLOC, 14, "failed to create CFilterSet for extensions rule");
    m_ptrExtensions = ptrSet;
    for (const std::string& strPiece : pieces)
    {
        LOG(3, "Adding '%s' to Extensions rule filter", strPiece.c_str());
        CFilterTermPtr ptrTerm = std::make_shared<CFilterTerm>(BFilterTermOptions(BFilterTermOptions::FILTER_CASE_INSENSITIVE));
        CZuError error = ptrTerm->LoadRaw(strPiece);
        if (error.IsError())
        {
            LOG(0, "LoadRaw(%s) failed, erorr=%s", strPiece.c_str(), error.AsString().c_str());
            continue;
        }
        FXErrorUtil::Ignore(ptrSet->AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, ptrTerm), FXLOC,
                            "a term the set refuses is dropped");
    }
    return CZuError::Success();
}

bool CArchiveEvaluator::IsFiltered(const CItemPtr& ptrItem)
{
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterStubFilter));
    const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
    if (m_ptrStubFilters && m_ptrStubFilters->IsIn(FILTER_APPLIES_ALL, CFilterTermTestString(strSource)))
    {
        LOG(3, "Skipping File[%s] filtered by stub filers", strSource.c_str());
        return true;
    }
    bool bMigrationAssistant = false;
    CBagPtr ptrItemBag = ptrItem->PeekItemBag();
    if (ptrItemBag)
        ptrItemBag->TryRead(SXScannerConfigurationBagId::idItemMigrationAssistant, bMigrationAssistant);
    if (bMigrationAssistant)
    {
        LOG(3, "Skipping Migration Assistant file[%s]", strSource.c_str());
        return true;
    }
    LOG(5, "[%s] does not match any stub filters", strSource.c_str());
    return false;
}

bool CArchiveEvaluator::MatchesExtensions(const CItemPtr& ptrItem)
{
    if (!m_ptrExtensions)
        return true;
    return m_ptrExtensions->IsIn(FILTER_APPLIES_ALL, CFilterTermTestString(ptrItem->GetSourceFullyQualifiedItemName()));
}
