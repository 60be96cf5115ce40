// Filters, system filters and the per-entry parse operations of the subclient content.
#include "Scan/CSubclientContent.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Scan/CNotBuiltError.h"

namespace
{
const int kSubsystem = 5;
const char* const kMigrationAssistantMoniker = "%MigrationAssistant%";

// The platform half's answer, with the caller's location on an error.
CZuError Forwarded(CZuError error, const FXCodeLocation& location)
{
    if (error.IsError())
        error.Push(location);
    return error;
}

// "%MigrationAssistant%" alone or after one "/", in any case.
bool IsMigrationAssistantMoniker(const std::string& entry)
{
    return FXString::MatchesNoCase(entry, kMigrationAssistantMoniker) ||
           FXString::MatchesNoCase(entry, std::string("/") + kMigrationAssistantMoniker);
}
} // namespace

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

CZuError CSubclientContent::GetSystemFilterEnumerator(std::shared_ptr<CSystemFilterEnumerator>&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::GetSystemFilterEnumerator", kSubsystem);
}

CZuError CSubclientContent::LoadAndParseBlackListScanContent()
{
    return Forwarded(m_ptrPrivate->LoadAndParseBlackListScanContent(), FXLOC);
}

CZuError CSubclientContent::ParseScanContent(const std::string& entry)
{
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInContent = true;
        return CZuError::Success();
    }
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
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInFilters = true;
        return CZuError::Success();
    }
    return Forwarded(m_ptrPrivate->ParseFilters(entry), FXLOC);
}

CZuError CSubclientContent::ParseFilterExceptions(const std::string& entry)
{
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInFilterExceptions = true;
        return CZuError::Success();
    }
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

void CSubclientContent::PreProcessFilterItem(std::string&)
{
}

CZuError CSubclientContent::ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group)
{
    return Forwarded(m_ptrPrivate->ProcessFilterContent(group), FXLOC);
}
