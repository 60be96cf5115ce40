#include "Scan/CDirChangeItemInfoImpl.h"

CDirChangeItemInfoImpl::CDirChangeItemInfoImpl(bool bSelected, int nCollectFileId,
                                               eDirChangeItemBackupFrequency eFrequency, bool bACLOnly)
{
    SetIsSelected(bSelected);
    SetCollectFileId(nCollectFileId);
    SetBackupFrequency(eFrequency);
    SetACLOnly(bACLOnly);
}

CDirChangeItemInfoImpl::CDirChangeItemInfoImpl() {}

CDirChangeItemInfoImpl::~CDirChangeItemInfoImpl() {}
