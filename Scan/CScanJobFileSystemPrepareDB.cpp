// Scan databases of the file-system job: the Nutanix carry-over after a synthetic full and the
// safe copy of a scan database between folders.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuDirectory.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kRenameList = "NutanixRenameFileList.qdf";
const char* const kDatabase = "QdScanDB.dat";
const char* const kIndex = "QdScanDB.idx";
const char* const kTemporaryPart = "TemporaryBackupDatabase";
const int32_t kNutanixClient = 2;

// A folder named in a list file stays below the results folder: relative, no ".." component.
bool StaysBelow(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/')
        return false;
    for (const std::string& part : FXString::Split(relative, "/"))
        if (part == "..")
            return false;
    return true;
}

void RemoveTemporary(const std::string& path)
{
    CZuError error = FXFile::RemoveFile(path);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, 2))
        LOG(-1, "Delete(%s) failed, error=%s", path.c_str(), error.AsString().c_str());
}
}  // namespace

CZuError CScanJobFileSystem::Prepare_DB()
{
    if (GetBackupType() == 1 || !m_bAfterSynthFull || m_bPreceedingJobFull)
        return CZuError::Success();
    LOG(0, "AfterSynthFull flag ON, renaming databases that belong to Nutanix Volume");
    int32_t nClientAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        ptrBag->Read(idClientAppType, nClientAppType);
    if (nClientAppType != kNutanixClient)
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "Invalid Client App type.");

    std::string strList = m_strResultFolderForSubclient;
    FXPath::Append(strList, kRenameList, 0);
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strList, text, FXFile::eReadJobFile);
    if (error.IsError())
    {
        LOG(0, "open(%s) failed, error=[%s]", strList.c_str(), error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    for (std::string line : FXString::Split(text, "\n"))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> fields = FXString::Split(line, "\t");
        if (fields.size() != 2)
        {
            LOG(0, "Invalid Line read : [%s]", line.c_str());
            continue;
        }
        if (fields[0] != "Folder")
            continue;
        if (!StaysBelow(fields[1]))
            return FXErrorUtil::ErrorWin32(FXLOC, 87,
                                           "Folder [%s] in [%s] is refused: it must lie below the results folder "
                                           "(a relative path without \"..\")",
                                           fields[1].c_str(), strList.c_str());
        std::string strFolder = m_strResultFolderForSubclient;
        FXPath::Append(strFolder, fields[1], 0);
        std::string strFull = strFolder;
        std::string strCurrent = strFolder;
        FXString::ReplaceAll(strFull, kTemporaryPart, "FullBackupDatabase", 0);
        FXString::ReplaceAll(strCurrent, kTemporaryPart, "CurrentBackupDatabase", 0);
        error = CZuDirectory::Create(strFull, true);
        if (error.IsError())
            LOG(0, "Unable to Create Directory structure %s due to %s", strFull.c_str(), error.AsString().c_str());
        else
            LOG(0, "Creating Directory %s", strFull.c_str());
        error = CopyQdScanDBDatabaseFiles(strCurrent, strFull);
        if (error.IsError())
        {
            const std::string reason = error.AsString(eErrorOutputText);
            return error.Push(FXLOC, "Cannot copy QdScanDBFiles from %s to %s due to %s", strCurrent.c_str(),
                              strFull.c_str(), reason.c_str());
        }
        break;
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystem::CopyQdScanDBDatabaseFiles(const std::string& strFrom, const std::string& strTo)
{
    const std::string names[] = {kDatabase, kIndex};
    std::string source[2], target[2], temporary[2], kept[2];
    for (int i = 0; i < 2; ++i)
    {
        source[i] = strFrom;
        FXPath::Append(source[i], names[i], 0);
        target[i] = strTo;
        FXPath::Append(target[i], names[i], 0);
        temporary[i] = target[i] + ".tmp";
        kept[i] = target[i] + ".old";
    }

    // Both new files are staged first; the old pair is set aside and comes back unless both new
    // files are in place, so the target never holds a new database beside an old index.
    CZuError error;
    for (int i = 0; i < 2 && !error.IsError(); ++i)
        error = FXFile::QDCopyFile(source[i], temporary[i], 0);
    bool aside[2] = {false, false};
    bool placed[2] = {false, false};
    for (int i = 0; i < 2 && !error.IsError(); ++i)
    {
        if (!FXFile::DoesFileExist(target[i]))
            continue;
        error = FXFile::QDMoveFileEx(target[i], kept[i], FXFile::kMoveReplaceExisting);
        aside[i] = !error.IsError();
    }
    for (int i = 0; i < 2 && !error.IsError(); ++i)
    {
        error = FXFile::QDMoveFileEx(temporary[i], target[i], FXFile::kMoveReplaceExisting);
        placed[i] = !error.IsError();
    }

    if (error.IsError())
    {
        for (int i = 0; i < 2; ++i)
        {
            if (placed[i])
                RemoveTemporary(target[i]);
            if (aside[i])
            {
                CZuError restore = FXFile::QDMoveFileEx(kept[i], target[i], FXFile::kMoveReplaceExisting);
                if (restore.IsError())
                    LOG(-1, "Failed to put back [%s]: %s", target[i].c_str(), restore.AsString().c_str());
            }
            RemoveTemporary(temporary[i]);
        }
        return error.Push(FXLOC, "Couldn't copy QdScanDB from %s to %s", strFrom.c_str(), strTo.c_str());
    }
    for (int i = 0; i < 2; ++i)
        if (aside[i])
            RemoveTemporary(kept[i]);
    LOG(0, "Copying QdScanDB from %s to %s completed successfully", strFrom.c_str(), strTo.c_str());
    return CZuError::Success();
}
