/*
 * Records a job id as decimal text in a fixed-name file of the given folder. Write opens an atomic
 * writer on the path from PathIn, writes the number and commits, and a failure at any step comes
 * back with the path added.
 */
#include "Scan/CJobResultsStateFile.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"

const char* const CJobResultsStateFile::kFileName = "SubclientdirState.qdf";

std::string CJobResultsStateFile::PathIn(const std::string& strFolder)
{
    std::string path = strFolder;
    FXPath::Append(path, kFileName, 0);
    return path;
}

CZuError CJobResultsStateFile::Write(const std::string& strFolder, int64_t llJobId)
{
    const std::string path = PathIn(strFolder);
    CAtomicFileWriter writer(path);
    CZuError error = writer.Open();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open JR state file %s. Error=%s", path.c_str(), error.AsString(eErrorOutputText).c_str());
    error = writer.Write(FXErrorUtil::Format("%lld", (long long)llJobId));
    // Commit runs only after a complete write, since it is what puts the new content in place.
    if (!error.IsError())
        error = writer.Commit();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write to JR state file [%s]", path.c_str());
    return CZuError::Success();
}
