/*
 * Supplies a new default-constructed true-up value on each call, handed out through the base
 * pointer type that the container works with.
 */
#include "Platform/TrueUp/CTrueUpDirChangeItemInfoFactory.h"

#include "Base/MakeNoThrow.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

CTrueUpDirChangeItemInfoFactory::CTrueUpDirChangeItemInfoFactory() {}

CTrueUpDirChangeItemInfoFactory::~CTrueUpDirChangeItemInfoFactory() {}

FVBasePtr CTrueUpDirChangeItemInfoFactory::CreateItemInfo() const
{
    return MakeNoThrow<CTrueUpDirChangeItemDataImpl>();
}
