#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"

// Folder-walk callback of the photo-library pass, called once per entry of a folder: a folder
// entry whose path ("<folder>/<name>") ends in ".photoslibrary" (case-sensitive) is appended to
// the list the context points to (a std::list<std::string>; null: nothing is kept). Always
// succeeds.
CZuError HandleIPhotoDirectory(const char* pszFolder, const char* pszName, bool bIsFolder, void* pContext);
