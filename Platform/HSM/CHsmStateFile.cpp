/*
 * Keeps small tables as text files, one record a line, below the agent's home. Read loads the
 * records without a lock, while Update holds the lock from loading through the change to the
 * write, so that two updates cannot overwrite each other's work. Both take the service identity
 * first and then share ReadUnlocked, which takes neither lock nor identity itself.
 */
#include "Platform/HSM/CHsmStateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/CServiceIdentity.h"

std::string CHsmStateFile::Folder()
{
    std::string path = CAgentHome::Root();
    FXPath::Append(path, "HSM", 0);
    return path;
}

CHsmStateFile::CHsmStateFile(const std::string& name) : m_path(Folder())
{
    FXPath::Append(m_path, name, 0);
}

CZuError CHsmStateFile::Read(std::vector<Record>& records) const
{
    CServiceIdentity identity;
    return ReadUnlocked(records);
}

// On an error the records may already hold the lines before the bad one, so they are not to be
// used then.
CZuError CHsmStateFile::ReadUnlocked(std::vector<Record>& records) const
{
    records.clear();
    std::string text;
    CZuError error = FXFile::ReadWholeFile(m_path, text, FXFile::eReadSmallFile);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    // Empty lines are skipped before counting, so the number in the error counts only lines with
    // content.
    size_t nLine = 0;
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        ++nLine;
        Record record;
        for (const std::string& field : FXString::Split(line, "\t"))
        {
            std::string decoded;
            CCollectLineCodec::Decode(field, decoded);
            record.push_back(decoded);
        }
        // The first field must not be empty; a change given to Update must not leave a record that
        // breaks this, since the write does not check it.
        if (record.empty() || record[0].empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %zu of the HSM state file [%s] does not read", nLine,
                                           m_path.c_str());
        records.push_back(record);
    }
    return CZuError::Success();
}

CZuError CHsmStateFile::Update(const std::function<CZuError(std::vector<Record>&, bool&)>& change)
{
    CServiceIdentity identity;
    std::string folder, name;
    CZuError error = FXPath::SplitParentPath(m_path, folder, name);
    // The name may have a folder of its own, as in "<client>/migrated_trees", and the lock file
    // needs that folder too.
    if (!error.IsError())
        error = CAgentHome::EnsureFolder(folder);
    if (error.IsError())
        return error.Push(FXLOC);
    // The lock has its own file because the state file may not exist yet.
    const std::string lockFile = m_path + ".lock";
    auto_handle lock;
    error = FXFile::LockExclusive(lockFile, lock);
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<Record> records;
    error = ReadUnlocked(records);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bChanged = false;
    // The answer is kept until after the write, so changes made before a failure are stored. If
    // the write fails too, its error is returned instead.
    CZuError result = change(records, bChanged);
    if (bChanged)
    {
        std::string text;
        for (const Record& record : records)
        {
            for (size_t i = 0; i < record.size(); ++i)
            {
                if (i != 0)
                    text += "\t";
                CCollectLineCodec::Escape(record[i], text);
            }
            text += "\n";
        }
        error = CAtomicFileWriter::WriteWholeFile(m_path, text, 0600);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot write the HSM state file [%s]", m_path.c_str());
    }
    return result;
}
