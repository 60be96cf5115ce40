#include "Platform/TrueUp/CTrueUpDirChangeItemInfoFactory.h"

#include "Base/MakeNoThrow.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

CTrueUpDirChangeItemInfoFactory::CTrueUpDirChangeItemInfoFactory() {}

CTrueUpDirChangeItemInfoFactory::~CTrueUpDirChangeItemInfoFactory() {}

FVBasePtr CTrueUpDirChangeItemInfoFactory::CreateItemInfo(const std::string& /*strPath*/) const
{
    return MakeNoThrow<CTrueUpDirChangeItemDataImpl>();
}
