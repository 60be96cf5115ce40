#include "Scan/CIncrementalDirChangeIndex.h"

CIncrementalDirChangeIndex::~CIncrementalDirChangeIndex() {}

bool CIncrementalDirChangeIndex::IsPresent(const std::string& strSourcePath, int nKind) const
{
    return HasPreviousItem(strSourcePath, nKind == IDirChange::eKindFolder ? eKindPreviousFolder : eKindPreviousFile);
}
