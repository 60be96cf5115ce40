/*
 * Builds the stored text of a true-up record by putting its own fields in front of the base
 * formatter's text.
 */
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"

#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

CTrueUpDirChangeFormatter::CTrueUpDirChangeFormatter() {}

CTrueUpDirChangeFormatter::~CTrueUpDirChangeFormatter() {}

std::string CTrueUpDirChangeFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    // The cast gives null for an empty pointer too, so nothing is then put before the base text.
    const CTrueUpDirChangeItemDataImpl* pData = dynamic_cast<const CTrueUpDirChangeItemDataImpl*>(ptrInfo.get());
    return (pData ? pData->FormatFields() : std::string()) + CDirChangeItemBaseFormatter::GetFormattedData(ptrInfo);
}
