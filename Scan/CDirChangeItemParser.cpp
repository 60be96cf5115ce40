/*
 * Turns a record's fields into a first-form information object, and checks the same fields as raw
 * text without building one.
 */
#include "Scan/CDirChangeItemParser.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CDirChangeItemInfoImpl.h"

CDirChangeItemParser::~CDirChangeItemParser() {}

CZuError CDirChangeItemParser::GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const
{
    std::shared_ptr<CDirChangeItemInfoImpl> ptrNew = MakeNoThrow<CDirChangeItemInfoImpl>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "DirChangeItemParser");
    // Parsing is a step of its own after construction, so that a damaged field's error can be
    // returned.
    CZuError error = ptrNew->ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrInfo = ptrNew;
    return CZuError::Success();
}

bool CDirChangeItemParser::CheckInfo(std::string_view info, std::string& strWhy) const
{
    return CDirChangeItemInfo::CheckFields(info, false, strWhy);
}
