/*
 * Finishes the collect files of a scan and removes those without a usable entry. Run closes each
 * group's file first, then lets ShouldSkipCollectFile judge it by size and, for very small files,
 * by content. Trouble with one file is logged and the loop goes on, so a single bad file does not
 * hold up the others.
 */
#include "Scan/Lorestack/CLorestackPostProcessCollectFiles.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"

CLorestackPostProcessCollectFiles::CLorestackPostProcessCollectFiles(const std::list<COutputResources>& listResources)
    : m_listResources(listResources)
{
}

CLorestackPostProcessCollectFiles::~CLorestackPostProcessCollectFiles() {}

CZuError CLorestackPostProcessCollectFiles::Run()
{
    for (const COutputResources& resources : m_listResources)
    {
        // A group whose consumer is null or of another type yields null here and is passed over.
        auto ptrCollect = std::dynamic_pointer_cast<CFlatCollectFile>(resources.m_ptrCollectConsumer);
        if (!ptrCollect)
            continue;
        // Closing comes before the check, because the size and lines examined below must be those
        // of the completed file.
        CZuError closed = ptrCollect->Close();
        if (closed.IsError())
        {
            // A file that could not be completed is not examined: its named file is the old one.
            LOG(-1, "Close failed for '%s', error=%s", ptrCollect->GetFileName().c_str(), closed.AsString().c_str());
            continue;
        }
        const std::string& strName = ptrCollect->GetFileName();
        bool bSkip = false;
        CZuError error = ShouldSkipCollectFile(strName, bSkip);
        if (error.IsError())
        {
            LOG(-1, "ShouldSkipCollectFile failed for '%s', error=%s", strName.c_str(), error.AsString().c_str());
            continue;
        }
        if (bSkip)
        {
            error = FXFile::RemoveFile(strName);
            if (error.IsError())
                LOG(-1, "RemoveFile failed, error=%s", error.AsString().c_str());
        }
        else
            LOG(13, "%s:%d >>>>>>>>> '%s'", __FILE__, __LINE__, strName.c_str());
    }
    return CZuError();
}

CZuError CLorestackPostProcessCollectFiles::ShouldSkipCollectFile(const std::string& strFileName, bool& bSkip)
{
    bSkip = false;
    struct stat status;
    if (::lstat(strFileName.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine '%s'", strFileName.c_str());
    if (status.st_size == 0)
    {
        bSkip = true;
        return CZuError();
    }
    // Sixteen bytes or more counts as content without opening the file. A file holding "/" and a
    // line feed has 2 bytes and is read below.
    if (status.st_size >= 16)
        return CZuError();

    // The answer starts as "skip" and is taken back by the first real line, by a failed open or by
    // a failed read.
    bSkip = true;
    CFileLineReader reader;
    CZuError error = reader.Open(strFileName, FXFile::eReadCollectFile);
    if (error.IsError())
    {
        bSkip = false;
        return error.Push(FXLOC, "failed to open file");
    }
    std::string line;
    while (reader.Next(line))
    {
        CFileLineReader::CutLineBreak(line);
        if (!line.empty() && line != "/")
        {
            bSkip = false;
            break;
        }
    }
    // Next also ends the loop on a read error, so the lines seen so far prove nothing and the file
    // must stay.
    if (reader.Failed())
    {
        bSkip = false;
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kReadFault, FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo()),
                                               "failed to read from file");
    }
    return CZuError();
}
