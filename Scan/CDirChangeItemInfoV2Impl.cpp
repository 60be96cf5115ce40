#include "Scan/CDirChangeItemInfoV2Impl.h"

CDirChangeItemInfoV2Impl::CDirChangeItemInfoV2Impl(CTimeStamp refTime, bool bSelected, int nCollectFileId,
                                                   eDirChangeItemBackupFrequency eFrequency, bool bACLOnly)
    : m_refTime(refTime)
{
    SetIsSelected(bSelected);
    SetCollectFileId(nCollectFileId);
    SetBackupFrequency(eFrequency);
    SetACLOnly(bACLOnly);
}

CDirChangeItemInfoV2Impl::CDirChangeItemInfoV2Impl() {}

CDirChangeItemInfoV2Impl::~CDirChangeItemInfoV2Impl() {}
