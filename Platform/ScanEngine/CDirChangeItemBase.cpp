// The record plug-in bases of the dir-change index.
#include "Platform/ScanEngine/CDirChangeItemBaseFormatter.h"
#include "Platform/ScanEngine/CDirChangeItemBaseInfo.h"
#include "Platform/ScanEngine/CDirChangeItemBaseParser.h"
#include "Platform/ScanEngine/CFlatFileIndexItemInfoFactory.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

#include <algorithm>

CFlatFileIndexFormatter::~CFlatFileIndexFormatter() {}

CFlatFileIndexParser::~CFlatFileIndexParser() {}

bool CFlatFileIndexParser::CheckInfo(std::string_view /*info*/, std::string& /*strWhy*/) const
{
    return true;
}

CFlatFileIndexItemInfoFactory::~CFlatFileIndexItemInfoFactory() {}

CDirChangeItemBaseInfo::~CDirChangeItemBaseInfo() {}

CZuError CDirChangeItemBaseInfo::ParseFields(const std::vector<std::string>& fields)
{
    for (const std::string& strField : fields)
    {
        if (!CDirChangeItemIdentity::IsIdentityField(strField))
            continue;
        const std::string_view value = std::string_view(strField).substr(CDirChangeItemIdentity::kTag.size());
        CDirChangeItemIdentity identity;
        if (!CDirChangeItemIdentity::ReadValue(value, identity))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                           "Damaged dir-change record: its field <ID> holds [%.*s], which is not a folder identity",
                                           int(std::min<size_t>(value.size(), 48)), value.data());
        m_identity = identity;
    }
    return CZuError::Success();
}

CDirChangeItemBaseFormatter::~CDirChangeItemBaseFormatter() {}

std::string CDirChangeItemBaseFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    std::string strText;
    if (const CDirChangeItemBaseInfo* pInfo = dynamic_cast<const CDirChangeItemBaseInfo*>(ptrInfo.get()))
        AppendBaseText(*pInfo, strText);
    return strText;
}

void CDirChangeItemBaseFormatter::AppendBaseText(const CDirChangeItemBaseInfo& info, std::string& strText)
{
    info.GetIdentity().AppendField(strText);
}

CDirChangeItemBaseParser::~CDirChangeItemBaseParser() {}
