/*
 * Turns the callback's three answers into one action; a callback that changes none of them yields
 * eContinue with reporting on.
 */
#include "Platform/ScanEngine/CScanErrorAction.h"

#include "Platform/ScanEngine/CScannerCallback.h"

CScanErrorAction CScanErrorAction::Ask(CScannerCallback& callback, CScanEngine* pEngine, CZuError& error)
{
    bool bContinue = true, bReport = true, bAbort = false;
    callback.OnScannerError(pEngine, error, bContinue, bReport, bAbort);
    CScanErrorAction action;
    action.bReport = bReport;
    // Abort outranks continue: bContinue and bAbort both true give eStopPass.
    action.step = bAbort ? eStopPass : (bContinue ? eContinue : eStopUnit);
    return action;
}
