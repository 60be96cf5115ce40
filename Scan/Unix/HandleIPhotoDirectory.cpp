/*
 * Gathers photo-library folders into a list the caller owns, one entry per call.
 */
#include "Scan/Unix/HandleIPhotoDirectory.h"

#include "Base/FXString.h"

CZuError HandleIPhotoDirectory(const char* pszFolder, const char* pszName, bool bIsFolder, void* pContext)
{
    if (!bIsFolder)
        return CZuError::Success();
    // A null text counts as empty, since std::string cannot take a null pointer.
    const std::string strPath = std::string(pszFolder ? pszFolder : "") + "/" + (pszName ? pszName : "");
    if (pContext && FXString::MatchRight(strPath, ".photoslibrary"))
        static_cast<std::list<std::string>*>(pContext)->push_back(strPath);
    return CZuError::Success();
}
