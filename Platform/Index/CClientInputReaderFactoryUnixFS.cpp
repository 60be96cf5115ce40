/*
 * Turns a StubCollect file into a sequence of decoded source paths. ReadPaths pulls the lines,
 * ParseLine cuts out and decodes the path, and the visitor gets it before the next line is read.
 */
#include "Platform/Index/CClientInputReaderFactoryUnixFS.h"

#include <cerrno>

#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CClientInputReaderFactoryUnixFS::~CClientInputReaderFactoryUnixFS() {}

bool CClientInputReaderFactoryUnixFS::ParseLine(const std::string& strLine, std::string& strPath)
{
    if (strLine.size() < 2 || strLine[0] != '|')
        return false;
    const size_t bar = strLine.find('|', 1);
    if (bar == std::string::npos)
        return false;
    // Searching backwards from the bar keeps colons that belong to the path: "|/a:b:7|100:1|0" has
    // its bar at 7 and this colon at 5, which gives "/a:b". A colon at 1 would leave an empty
    // path.
    const size_t colon = strLine.rfind(':', bar);
    if (colon == std::string::npos || colon <= 1)
        return false;
    decodeFileName(strLine.substr(1, colon - 1), strPath);
    return !strPath.empty();
}

CZuError CClientInputReaderFactoryUnixFS::ReadPaths(const std::string& strFile,
                                                     const std::function<CZuError(const std::string&)>& visitor) const
{
    CFileLineReader reader;
    CZuError error = reader.Open(strFile, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "%s", strFile.c_str());
    std::string strLine;
    std::string strPath;
    while (reader.Next(strLine))
    {
        if (strLine.empty())
            continue;
        if (!ParseLine(strLine, strPath))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed StubCollect line %llu of %s",
                                           (unsigned long long)reader.LineNumber(), strFile.c_str());
        error = visitor(strPath);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // Next returns false at the end of the file and also on a read error; without this check a
    // broken read would pass as a complete list.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "read(%s)", strFile.c_str());
    return CZuError::Success();
}
