#include "Scan/CSubclientContent.h"

#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Scan/CNotBuiltError.h"
#include "Scan/Unix/CSubclientContentUnix.h"

namespace
{
const int kSubsystem = 5;

// The platform half's answer, with the caller's location on an error.
CZuError Forwarded(CZuError error, const FXCodeLocation& location)
{
    if (error.IsError())
        error.Push(location);
    return error;
}
} // namespace

CSubclientContent::CSubclientContent(const std::string& strAppId, const std::string& strClientName,
                                     const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, 0, std::string(), strClientName, referenceTime)
{
}

CSubclientContent::CSubclientContent(const std::string& strAppId, QDBkpLevel backupLevel,
                                     const std::string& strResultsFolder, const std::string& strClientName,
                                     const CTimeStamp& referenceTime)
    : m_strAppId(strAppId),
      m_bDefaultSubClient(false),
      m_bLoadContentFile(false),
      m_bCacheDBBackup(false),
      m_strClientName(strClientName),
      m_ullSubclientId(0),
      m_iInstanceBaseVersion(0),
      m_backupLevel(backupLevel),
      m_strResultsFolder(strResultsFolder),
      m_jobReferenceTime(referenceTime),
      m_bDisableSkipOverlappingContent(false)
{
    CSubclientContent::InitializePrivate();
    m_ptrConfiguration = std::make_shared<CScanContentConfiguration>();
}

CSubclientContent::~CSubclientContent()
{
}

CZuError CSubclientContent::InitializePrivate()
{
    m_ptrPrivate = std::make_shared<CSubclientContentUnix>(this);
    return CZuError::Success();
}

CZuError CSubclientContent::Process()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::Process", kSubsystem);
}

CZuError CSubclientContent::Initialize()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::Initialize", kSubsystem);
}

CZuError CSubclientContent::LoadContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadContent", kSubsystem);
}

CZuError CSubclientContent::LoadContent_ExpandSymbolicLink()
{
    return Forwarded(m_ptrPrivate->LoadContent_ExpandSymbolicLink(), FXLOC);
}

CZuError CSubclientContent::LoadSubClientConfiguration()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadSubClientConfiguration", kSubsystem);
}

CZuError CSubclientContent::LoadScanContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadScanContent", kSubsystem);
}

CZuError CSubclientContent::LoadScanContentExceptions()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadScanContentExceptions", kSubsystem);
}

CZuError CSubclientContent::LoadNewContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadNewContent", kSubsystem);
}

CZuError CSubclientContent::LoadFilterContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadFilterContent", kSubsystem);
}

CZuError CSubclientContent::LoadSpecialContentFilters()
{
    return Forwarded(m_ptrPrivate->LoadSpecialContentFilters(), FXLOC);
}

CZuError CSubclientContent::LoadSpecialContentFilterExceptions()
{
    return Forwarded(m_ptrPrivate->LoadSpecialContentFilterExceptions(), FXLOC);
}

CZuError CSubclientContent::LoadSystemFilters()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadSystemFilters", kSubsystem);
}

CZuError CSubclientContent::LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator)
{
    return Forwarded(m_ptrPrivate->LoadSystemFilters(ptrEnumerator), FXLOC);
}

CZuError CSubclientContent::LoadAndParseBlackListScanContent()
{
    return Forwarded(m_ptrPrivate->LoadAndParseBlackListScanContent(), FXLOC);
}

CZuError CSubclientContent::PostProcess()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::PostProcess", kSubsystem);
}

CZuError CSubclientContent::PostProcessFilterBlock()
{
    return CZuError::Success();
}

CZuError CSubclientContent::ParseScanContent(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseScanContent(entry), FXLOC);
}

CZuError CSubclientContent::ParseScanContentExceptions(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseScanContentExceptions(entry), FXLOC);
}

CZuError CSubclientContent::ParseNewContent(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseNewContent(entry), FXLOC);
}

CZuError CSubclientContent::ParseFilters(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseFilters(entry), FXLOC);
}

CZuError CSubclientContent::ParseFilterExceptions(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseFilterExceptions(entry), FXLOC);
}

CZuError CSubclientContent::ParseSystemFilters(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseSystemFilters(entry), FXLOC);
}

CZuError CSubclientContent::ParseSystemFilterExceptions(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseSystemFilterExceptions(entry), FXLOC);
}

CZuError CSubclientContent::ParseCriteriaContent(const std::string&)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 50, "Not implemented in base class");
}

CZuError CSubclientContent::GetContentPreprocessor()
{
    return Forwarded(m_ptrPrivate->GetContentPreprocessor(), FXLOC);
}

CZuError CSubclientContent::GetSystemFilterEnumerator(std::shared_ptr<CSystemFilterEnumerator>&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::GetSystemFilterEnumerator", kSubsystem);
}

void CSubclientContent::PreProcessFilterItem(std::string&)
{
}

CZuError CSubclientContent::LoadContentFile(const std::string&, bool& bIsContentFile, int)
{
    bIsContentFile = false;
    if (!m_bLoadContentFile)
        return CZuError::Success();
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadContentFile", kSubsystem);
}

CZuError CSubclientContent::ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group)
{
    return Forwarded(m_ptrPrivate->ProcessFilterContent(group), FXLOC);
}

CZuError CSubclientContent::SaveSubclientStatus(const std::string& strFilePath)
{
    return Forwarded(m_ptrPrivate->SaveSubclientStatus(strFilePath), FXLOC);
}

CZuError CSubclientContent::HasSubclientContentChanged(const std::string&, bool& bChanged)
{
    bChanged = false;
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::HasSubclientContentChanged", kSubsystem);
}

CZuError CSubclientContent::ReviewScanContent()
{
    m_ptrConfiguration->BuildFilterSetsFromPathLists();
    return m_ptrPrivate->ReviewScanContent();
}

void CSubclientContent::ClearFilterContentList()
{
    m_ptrPrivate->ClearFilterContentList();
}
