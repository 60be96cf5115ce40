/*
 * The base consumer never dereferences the item, so an empty pointer succeeds too.
 */
#include "Platform/ScanEngine/CItemConsumer.h"

CItemConsumer::~CItemConsumer() {}

CZuError CItemConsumer::Process(const CItemPtr&)
{
    return CZuError::Success();
}
