/*
 * Clears the work files of earlier attempts before a deduplication-database backup and does no
 * scanning of its own. Prepare asks the file name factory for the names and deletes by them, so
 * that factory must exist by then; Run and Cleanup succeed at once. Apart from a missing factory,
 * no failure in Prepare fails the job.
 */
#include "Scan/CScanJobDDB.h"

#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Scan/CFileNameFactory.h"

CScanJobDDB::CScanJobDDB() {}

CScanJobDDB::~CScanJobDDB() {}

std::string CScanJobDDB::AsString() const { return CScanJob::AsString() + "/DDBFileSystem"; }

CZuError CScanJobDDB::Prepare()
{
    // Declared outside the if so that the trace object, when one is made, lives until Prepare
    // returns.
    std::unique_ptr<QDDebugFunction> ptrTrace;
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() >= 0)
        ptrTrace.reset(new QDDebugFunction(2, "virtual CZuError CScanJobDDB::Prepare()"));

    std::shared_ptr<CFileNameFactory> ptrFactory = GetFileNameFactory();
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The job has no work-file names");

    // Leftovers of earlier attempts: the backup phase reads none of them for this job kind, and
    // whatever cannot be removed now is tried again by the next attempt.
    const char* const why = "a leftover of an earlier attempt";
    const CFileNameFactory& names = *ptrFactory;
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(names.WorkUnitDirChangeFolder(), names.WorkUnitDirChangeNamePattern(), 0),
                        FXLOC, why);
    FXErrorUtil::Ignore(
        FXFile::DeleteMatchingFiles(names.WorkUnitDirChangeTempFolder(), names.WorkUnitDirChangeTempNamePattern(), 0), FXLOC,
        why);
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(names.WorkUnitCollectFolder(), names.WorkUnitCollectNamePattern(), 0),
                        FXLOC, why);
    // These names are passed whole, without a separate folder and pattern. Each is deleted on its
    // own, so a failure with one does not keep the next from being tried.
    for (const std::string& path : {names.ConsolidatedDirChange(0), names.ConsolidatedDirChangeTemp(),
                                    names.DiagnosticData(), names.UsnTemp(), names.CollectMap()})
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(path, 0), FXLOC, why);
    FXErrorUtil::Ignore(ptrFactory->DeleteSubclientFiles(), FXLOC, why);

    const std::string strFailures = names.FailedItemsCollect();
    CZuError error = FXFile::RemoveFile(strFailures);
    // A missing failures file is normal on a first attempt and is not logged. Another error is
    // logged, and Prepare still succeeds.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(0, "Could not delete Failures file '%s'.", strFailures.c_str());
    return CZuError();
}

CZuError CScanJobDDB::Run() { return CZuError(); }

CZuError CScanJobDDB::Cleanup() { return CZuError(); }
