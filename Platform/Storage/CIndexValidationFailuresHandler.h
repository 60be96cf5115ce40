#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Base/CZuError.h"

class CAbortOperationCheck;

// The index client's query for the files that earlier jobs of a subclient backed up only partly
// (large files in extents, marked incomplete in the index). Stand-in: the index's answer is the
// fixture "<server folder>/index/<subclient id>.json": list "incompleteFiles" (paths, in order),
// and "fail" = {"BrowseIndexForFileExtentFailures": "<status>"} to make the query fail with that
// Win32 status. Without the fixture the index knows no incomplete file.
class CIndexValidationFailuresHandler
{
public:
    typedef std::function<CZuError(const std::string&)> LineCallback;

    CIndexValidationFailuresHandler();
    virtual ~CIndexValidationFailuresHandler();

    // Calls the line callback once per incomplete file; stops at the first callback error and
    // answers it, and answers Win32 995 when the abort check says the job is to stop (asked
    // before every path). The two numbers passed as 0 belong to the index protocol and are not
    // used here.
    virtual CZuError BrowseIndexForFileExtentFailures(int nReserved1, uint64_t ullInstanceId, uint64_t ullBackupSetId,
                                                      int nReserved2, uint64_t ullSubclientId,
                                                      CAbortOperationCheck& abortCheck, const LineCallback& onLine);

    static std::string FixtureFile(uint64_t ullSubclientId);
};
