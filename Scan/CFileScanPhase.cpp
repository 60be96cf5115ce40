/*
 * Gives a phase its starting state: no job type, no runs, and a status of completed for the phase,
 * which the report steps later adjust.
 */
#include "Scan/CFileScanPhase.h"

#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CScannerOptions.h"

CFileScanPhase::CFileScanPhase()
    : jobType(EScanJobType::eNone),
      llJobId(0),
      bLaptopBackup(false),
      bRestart(false),
      nRuns(0),
      statusFor(EJobStatusFor::ePhase),
      completionStatus(EJobStatus::eCompleted),
      bCompletesInScan(false),
      bFinishing(false)
{
}

CFileScanPhase::~CFileScanPhase()
{
}
