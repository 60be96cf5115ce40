// CArchiveEvaluator: the stub filters (paths never archived) and the extension list.
#include <cerrno>
#include <vector>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CStubFilterRules.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const int kCounterStubFilter = 26;
}  // namespace

CZuError CArchiveEvaluator::InitStubFilters()
{
    CFilterSetPtr ptrSet = MakeNoThrow<CFilterSet>();
    if (!ptrSet)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CFilterSet");
    m_ptrStubFilters = ptrSet;
    CStubFilterRules::AddBuiltIns(ptrSet);
    return CStubFilterRules::AddAgentSettings(ptrSet);
}

CZuError CArchiveEvaluator::ParseAndLoadStubFilters(const std::string& strList)
{
    return CStubFilterRules::AddFilters(m_ptrStubFilters, strList);
}

CZuError CArchiveEvaluator::ParseAndLoadStubFilterExceptions(const std::string& strList)
{
    return CStubFilterRules::AddExceptions(m_ptrStubFilters, strList);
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
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "failed to create CFilterSet for extensions rule");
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
    if (m_bStubFiltersBroken || !m_ptrStubFilters)
    {
        LOG(3, "Skipping File[%s]: the stub filters could not be built", strSource.c_str());
        return true;
    }
    if (m_ptrStubFilters->IsIn(FILTER_APPLIES_ALL, CFilterTermTestString(strSource)))
    {
        LOG(3, "Skipping File[%s] filtered by stub filers", strSource.c_str());
        return true;
    }
    bool bMigrationAssistant = false;
    CBagPtr ptrItemBag = ptrItem->PeekItemBag();
    if (ptrItemBag)
        SXScannerConfigurationBagId::idItemMigrationAssistant.TryRead(*ptrItemBag, bMigrationAssistant);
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
    // A file type names files by their own name. A filter set takes a path in when an entry
    // matches one of its ancestors, so the set is asked about the name alone: a folder called
    // "x.dat" then takes nothing below it along, and a folder is never of a file type itself.
    if (!ptrItem->IsRegularFile())
        return false;
    const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
    const std::string strName = strSource.substr(strSource.rfind('/') + 1);
    return !strName.empty() && m_ptrExtensions->IsIn(FILTER_APPLIES_FILES, CFilterTermTestString(strName));
}
