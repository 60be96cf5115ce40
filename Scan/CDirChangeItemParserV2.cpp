/*
 * Turns a record's fields into a second-form information object, and checks such fields as raw
 * text without building one.
 */
#include "Scan/CDirChangeItemParserV2.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"

CDirChangeItemParserV2::~CDirChangeItemParserV2() {}

CZuError CDirChangeItemParserV2::GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const
{
    std::shared_ptr<CDirChangeItemInfoV2Impl> ptrNew = MakeNoThrow<CDirChangeItemInfoV2Impl>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "DirChangeItemParserV2");
    CZuError error = ptrNew->ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    // Assigned only once the parse has succeeded, so the caller never receives a half-filled
    // object.
    ptrInfo = ptrNew;
    return CZuError::Success();
}

bool CDirChangeItemParserV2::CheckInfo(std::string_view info, std::string& strWhy) const
{
    return CDirChangeItemInfo::CheckFields(info, true, strWhy);
}
