#pragma once
#include <list>

#include "Base/CZuError.h"
#include "Scan/COutputResources.h"

// Closes the dir-change file of every output group that has one (each written whole). Every file
// is closed whatever failed before; each failure is logged, and the first is answered, naming
// its group.
CZuError CloseGroupDirChangeFiles(std::list<COutputResources>& groups);
