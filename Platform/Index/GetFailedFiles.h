#pragma once
#include <string>

#include "Base/CZuError.h"

class CAbortOperationCheck;
class CHandleFailedFilesFromIndex;

// The index library's list of the files that the previous job of an application failed to back
// up. Stand-in: the paths come from the fixture "<agent home>/Server/index/failedfiles_<app id>.txt",
// one path a line in the collect-line name encoding (so every path, a line break in it included,
// comes back whole); no fixture means no failed files. Each path goes to the handler's
// OnFailedFile; before each path the abort check is asked, and an abort ends the listing with
// Win32 995. A path the handler fails on does not stop the others; the first such error is
// returned at the end. The second argument selects the list; only 1 (failed files) exists.
CZuError GetFailedFiles(int nApplicationId, int nKind, CHandleFailedFilesFromIndex* pHandler,
                        CAbortOperationCheck* pAbortCheck);

// The fixture of an application's failed files.
std::string FailedFilesFixturePath(int nApplicationId);
