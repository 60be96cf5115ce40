/*
 * Unpacks archives by running an external program and judging it by its exit status. Initialize
 * searches for the program and keeps its path; ExtractFilesFromArchive calls it first, so a caller
 * may extract without a separate call.
 */
#include "Platform/Services/C7zip.h"

#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/QdProcess.h"

C7zip::C7zip(const std::string& strHomeDir, int nFormat) : m_strHomeDir(strHomeDir), m_nFormat(nFormat) {}

CZuError C7zip::Initialize()
{
    if (!m_strProgram.empty())
        return CZuError::Success();
    for (const char* name : {"7z", "7zz"})
    {
        // A program that is there but refused is never passed over for the other name.
        CZuError error = QdProcess::FindProgram(name, m_strProgram);
        if (!error.IsError())
            return CZuError::Success();
        if (!FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            return error.Push(FXLOC, "7-Zip cannot be run");
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "7-Zip is not installed (no 7z or 7zz in PATH)");
}

// The switches: "x" keeps the folders stored in the archive, "-y" answers prompts with yes so that
// the run does not wait for input, "-bd" drops the progress indicator, and "-o" takes its folder
// with no blank between.
CZuError C7zip::ExtractFilesFromArchive(const std::string& strArchive, const std::string& strDestFolder)
{
    CZuError error = Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    // "--" ends the switches: a name that starts with "-" is still a name.
    const std::vector<std::string> arguments = {m_strProgram, "x", "-y", "-bd", "-o" + strDestFolder, "--", strArchive};
    std::string strOut, strErr;
    const int status = QdProcess::run(arguments, strOut, strErr);
    if (status != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Cannot extract [%s] into [%s] (status %d): %s", strArchive.c_str(),
                                       strDestFolder.c_str(), status, strErr.c_str());
    LOG(2, "Extracted [%s] into [%s]", strArchive.c_str(), strDestFolder.c_str());
    return CZuError::Success();
}
