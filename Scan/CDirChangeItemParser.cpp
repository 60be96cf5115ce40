#include "Scan/CDirChangeItemParser.h"

#include "Base/FXErrorUtil.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CDirChangeItemInfoImpl.h"

CDirChangeItemParser::~CDirChangeItemParser() {}

CZuError CDirChangeItemParser::GetItemInfo(FVBasePtr& ptrInfo, const std::vector<std::string>& fields) const
{
    std::shared_ptr<CDirChangeItemInfoImpl> ptrNew = MakeNoThrow<CDirChangeItemInfoImpl>(fields);
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, 14, "DirChangeItemParser");
    ptrInfo = ptrNew;
    return CZuError::Success();
}
