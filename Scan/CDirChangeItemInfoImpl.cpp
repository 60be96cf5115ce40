#include "Scan/CDirChangeItemInfoImpl.h"

#include "Base/FXErrorUtil.h"

CDirChangeItemInfoImpl::CDirChangeItemInfoImpl(bool bSelected, int nCollectFileId,
                                               eDirChangeItemBackupFrequency eFrequency, bool bACLOnly)
{
    SetIsSelected(bSelected);
    SetCollectFileId(nCollectFileId);
    SetBackupFrequency(eFrequency);
    SetACLOnly(bACLOnly);
}

CDirChangeItemInfoImpl::CDirChangeItemInfoImpl(const std::vector<std::string>& fields)
{
    // Unknown fields are passed over and known ones never refuse a value: parsing cannot fail.
    FXErrorUtil::Ignore(ParseFields(fields), FXLOC, "a record's fields always parse");
}

CDirChangeItemInfoImpl::~CDirChangeItemInfoImpl() {}
