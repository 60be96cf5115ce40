#pragma once
#include <string>
#include <vector>

#include "Scan/TDirChangeItemFields.h"

// A dir-change record's item information in the first form.
class CDirChangeItemInfoImpl : public TDirChangeItemFields<CDirChangeItemInfo>
{
public:
    CDirChangeItemInfoImpl(bool bSelected, int nCollectFileId, eDirChangeItemBackupFrequency eFrequency, bool bACLOnly);
    // All defaults (a parser then reads the record's fields into it).
    CDirChangeItemInfoImpl();
    ~CDirChangeItemInfoImpl() override;
};
