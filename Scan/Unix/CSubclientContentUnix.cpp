#include "Scan/Unix/CSubclientContentUnix.h"

#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Scan/CNotBuiltError.h"
#include "Scan/CSubclientContent.h"

namespace
{
const int kSubsystem = 5;
} // namespace

CSubclientContentUnix::CSubclientContentUnix(CSubclientContent* pContent) : CSubclientContentPrivate(pContent)
{
}

CSubclientContentUnix::~CSubclientContentUnix()
{
}

CZuError CSubclientContentUnix::Initialize()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadContent_ExpandSymbolicLink()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::LoadContent_ExpandSymbolicLink", kSubsystem);
}

CZuError CSubclientContentUnix::LoadSubClientConfiguration()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSpecialContentFilters()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSpecialContentFilterExceptions()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator>)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::LoadSystemFilters", kSubsystem);
}

CZuError CSubclientContentUnix::LoadAndParseBlackListScanContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::LoadAndParseBlackListScanContent", kSubsystem);
}

CZuError CSubclientContentUnix::ParseScanContent(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ParseScanContent", kSubsystem);
}

CZuError CSubclientContentUnix::ParseScanContentExceptions(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ParseScanContentExceptions", kSubsystem);
}

CZuError CSubclientContentUnix::ParseNewContent(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ParseNewContent", kSubsystem);
}

CZuError CSubclientContentUnix::ParseFilters(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ParseFilters", kSubsystem);
}

CZuError CSubclientContentUnix::ParseFilterExceptions(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ParseFilterExceptions", kSubsystem);
}

CZuError CSubclientContentUnix::ParseSystemFilters(const std::string& entry)
{
    GetSubclientContent()->GetConfiguration()->SystemFilters.push_back(entry);
    return CZuError::Success();
}

CZuError CSubclientContentUnix::ParseSystemFilterExceptions(const std::string& entry)
{
    GetSubclientContent()->GetConfiguration()->SystemFiltersExceptions.push_back(entry);
    return CZuError::Success();
}

CZuError CSubclientContentUnix::GetContentPreprocessor()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group)
{
    m_listFilterContentGroups.push_back(group);
    return CZuError::Success();
}

void CSubclientContentUnix::ClearFilterContentList()
{
    m_listFilterContentGroups.clear();
}

CZuError CSubclientContentUnix::SaveSubclientStatus(const std::string&)
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::SaveSubclientStatus", kSubsystem);
}

CZuError CSubclientContentUnix::PostProcess_DefaultSC()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::PostProcess_DefaultSC", kSubsystem);
}

bool CSubclientContentUnix::IsWKFItem(const std::string&)
{
    return false;
}

CZuError CSubclientContentUnix::LoadAndExpandWKFItem(const std::string& entry, int)
{
    if (!entry.empty())
        IsWKFItem(entry);
    return CZuError::Success();
}

bool CSubclientContentUnix::LegacyTranslationRequired(const std::string& path)
{
    const char first = path[0];
    return first != '/' && first != '%' && first != '<';
}

CZuError CSubclientContentUnix::ExpandSubClientContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::ExpandSubClientContent", kSubsystem);
}

CZuError CSubclientContentUnix::HandleClusterMounts()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentUnix::HandleClusterMounts", kSubsystem);
}

bool CSubclientContentUnix::GetClusterMounts(std::string, std::list<std::string>&)
{
    CNotBuiltError::Log("CSubclientContentUnix::GetClusterMounts", kSubsystem);
    return false;
}
