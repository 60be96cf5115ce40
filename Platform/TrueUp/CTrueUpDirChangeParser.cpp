/*
 * Turns the fields of a stored record into a new true-up value, leaving the reading itself to the
 * value's own ParseFields.
 */
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

CTrueUpDirChangeParser::CTrueUpDirChangeParser() {}

CTrueUpDirChangeParser::~CTrueUpDirChangeParser() {}

CZuError CTrueUpDirChangeParser::GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const
{
    CTrueUpDirChangeItemDataImplPtr ptrData = MakeNoThrow<CTrueUpDirChangeItemDataImpl>();
    if (!ptrData)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "TrueUpDirChangeParser");
    CZuError error = ptrData->ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    // Assigned only after parsing has succeeded, so a parse failure also leaves the caller's
    // pointer unchanged.
    ptrInfo = ptrData;
    return CZuError::Success();
}
