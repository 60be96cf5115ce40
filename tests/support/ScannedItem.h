#pragma once
#include <string>

#include "Platform/ScanEngine/CItem.h"

// The item the scanner makes of a path as it is on disk now (lstat: links not followed; a path
// that cannot be read gives an item without kind or size).
CItemPtr ScannedItemOf(const std::string& path);
