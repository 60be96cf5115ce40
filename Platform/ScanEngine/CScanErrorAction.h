#pragma once
#include "Base/CZuError.h"

class CScanEngine;
class CScannerCallback;

// What a scan thread does after a failure: the callback's answer to OnScannerError as one value.
struct CScanErrorAction
{
    enum EStep
    {
        eContinue,  // go on with the walk
        eStopUnit,  // stop the work unit (the callback answered "do not continue")
        eStopPass   // stop the whole pass (the callback asked to abort the scan)
    };
    EStep step = eContinue;
    bool bReport = true;  // hand the failure item to the scan-failure consumer

    // Asks the callback (which may add to the error).
    static CScanErrorAction Ask(CScannerCallback& callback, CScanEngine* pEngine, CZuError& error);
};
