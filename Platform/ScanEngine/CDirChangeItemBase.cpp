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

// The default accepts any text and leaves strWhy as it was.
bool CFlatFileIndexParser::CheckInfo(std::string_view /*info*/, std::string& /*strWhy*/) const
{
    return true;
}

CFlatFileIndexItemInfoFactory::~CFlatFileIndexItemInfoFactory() {}

CDirChangeItemBaseInfo::~CDirChangeItemBaseInfo() {}

CZuError CDirChangeItemBaseInfo::ParseFields(const std::vector<std::string>& fields)
{
    // The size belongs to the identity it follows: both are read before either is kept.
    bool bFound = false;
    // Collected apart from the size because ReadValue replaces the whole object: for <ID>1:2,
    // <SZ>5, <ID>3:4 a size set early would be lost, while this way the result is 3:4 with size 5.
    CDirChangeItemIdentity identity;
    bool bSize = false;
    uint64_t ullSize = 0;
    for (const std::string& strField : fields)
    {
        const bool bIdentity = CDirChangeItemIdentity::IsIdentityField(strField);
        if (!bIdentity && !CDirChangeItemIdentity::IsSizeField(strField))
            continue;
        // One length serves both fields, as <ID> and <SZ> are four characters each; a tag of
        // another length would need its own cut.
        const std::string_view value = std::string_view(strField).substr(CDirChangeItemIdentity::kTag.size());
        // A field is checked even when a later one replaces it, and the first damaged one ends the
        // read with m_identity untouched. The message shows at most 48 characters, with a
        // precision because the view has no terminating null.
        if (bIdentity ? !CDirChangeItemIdentity::ReadValue(value, identity)
                      : !CDirChangeItemIdentity::ReadSizeValue(value, ullSize))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                           "Damaged dir-change record: its field %s holds [%.*s], which is not %s",
                                           bIdentity ? "<ID>" : "<SZ>", int(std::min<size_t>(value.size(), 48)),
                                           value.data(), bIdentity ? "a folder identity" : "a size in bytes");
        if (bIdentity)
            bFound = true;
        else
            bSize = true;
    }
    // A size without an identity is checked above but dropped here.
    if (bFound)
    {
        m_identity = identity;
        if (bSize)
            m_identity.SetSize(ullSize);
    }
    return CZuError::Success();
}

CDirChangeItemBaseFormatter::~CDirChangeItemBaseFormatter() {}

std::string CDirChangeItemBaseFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    std::string strText;
    // A null pointer or a value of another type fails the cast and gives empty text.
    if (const CDirChangeItemBaseInfo* pInfo = dynamic_cast<const CDirChangeItemBaseInfo*>(ptrInfo.get()))
        AppendBaseText(*pInfo, strText);
    return strText;
}

void CDirChangeItemBaseFormatter::AppendBaseText(const CDirChangeItemBaseInfo& info, std::string& strText)
{
    info.GetIdentity().AppendField(strText);
}

CDirChangeItemBaseParser::~CDirChangeItemBaseParser() {}
