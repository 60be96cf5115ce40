#include "Scan/CDirChangeItemInfoV2Impl.h"

#include "Base/FXErrorUtil.h"

CDirChangeItemInfoV2Impl::CDirChangeItemInfoV2Impl(CTimeStamp refTime, bool bSelected, int nCollectFileId,
                                                   eDirChangeItemBackupFrequency eFrequency, bool bACLOnly)
    : m_refTime(refTime)
{
    SetIsSelected(bSelected);
    SetCollectFileId(nCollectFileId);
    SetBackupFrequency(eFrequency);
    SetACLOnly(bACLOnly);
}

CDirChangeItemInfoV2Impl::CDirChangeItemInfoV2Impl(const std::vector<std::string>& fields)
{
    // Unknown fields are passed over and known ones never refuse a value: parsing cannot fail.
    FXErrorUtil::Ignore(ParseFields(fields), FXLOC, "a record's fields always parse");
}

CDirChangeItemInfoV2Impl::~CDirChangeItemInfoV2Impl() {}
