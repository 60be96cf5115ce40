// Content files, change detection against the previous scan and the subclient status file.
#include "Scan/CSubclientContent.h"

#include "Scan/CNotBuiltError.h"

namespace
{
const int kSubsystem = 5;
} // namespace

CZuError CSubclientContent::LoadContentFile(const std::string&, bool& bIsContentFile, int)
{
    bIsContentFile = false;
    if (!m_bLoadContentFile)
        return CZuError::Success();
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::LoadContentFile", kSubsystem);
}

CZuError CSubclientContent::SaveSubclientStatus(const std::string& strFilePath)
{
    CZuError error = m_ptrPrivate->SaveSubclientStatus(strFilePath);
    if (error.IsError())
        error.Push(FXLOC);
    return error;
}

CZuError CSubclientContent::HasSubclientContentChanged(const std::string&, bool& bChanged)
{
    bChanged = false;
    return CNotBuiltError::Make(FXLOC, "CSubclientContent::HasSubclientContentChanged", kSubsystem);
}
