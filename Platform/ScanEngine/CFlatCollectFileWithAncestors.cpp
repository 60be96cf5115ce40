#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

#include "Base/FXErrorUtil.h"

CFlatCollectFileWithAncestors::CFlatCollectFileWithAncestors() {}

CFlatCollectFileWithAncestors::~CFlatCollectFileWithAncestors() {}

CZuError CFlatCollectFileWithAncestors::Process(const CItemPtr& /*ptrItem*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "CFlatCollectFileWithAncestors not built yet (subsystem 7)");
}

CZuError CFlatCollectFileWithAncestors::Close(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& /*listCollectFiles*/,
                                              std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& /*listAncestors*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "CFlatCollectFileWithAncestors not built yet (subsystem 7)");
}
