#include "Scan/CFlatDirChangeFile.h"

#include <algorithm>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CFlatDirChangeFile::CFlatDirChangeFile(int64_t llJobId) : CItemConsumer(llJobId) {}

CFlatDirChangeFile::CFlatDirChangeFile(int64_t llJobId, const std::string& strTempName,
                                       const std::string& strFinalName, const std::string& strMode)
    : CItemConsumer(llJobId), m_strTempName(strTempName), m_strFinalName(strFinalName),
      m_bAppend(!strMode.empty() && strMode[0] == 'a')
{
}

CFlatDirChangeFile::~CFlatDirChangeFile() {}

CZuError CFlatDirChangeFile::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    // The lines are image records: a path an image loader would refuse is refused here, and
    // nothing of it is kept.
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    if (const char* pszWhy = CPathCacheRecord::PathProblem(strPath))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A dir-change line cannot be written for [%s]: %s",
                                       escapeFileName(strPath).c_str(), pszWhy);
    std::string line = ptrItem->IsFolder() ? "D|" : "F|";
    CCollectLineCodec::Escape(strPath, line);
    return WriteRawLine(line);
}

CZuError CFlatDirChangeFile::WriteRawLine(const std::string& strLine)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(strLine);
    return CZuError();
}

namespace
{
CZuError ReadLines(const std::string& strPath, std::vector<std::string>& lines)
{
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the dir-change file [%s]", strPath.c_str());
    std::string line;
    while (reader.Next(line))
        lines.push_back(line);
    if (reader.Failed())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kReadFault, FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo()),
                                               "Cannot read the dir-change file [%s]", strPath.c_str());
    return CZuError();
}
}  // namespace

CZuError CFlatDirChangeFile::Add(const CFlatDirChangeFile& other)
{
    std::vector<std::string> lines;
    CZuError error = ReadLines(other.GetFileName(), lines);
    if (error.IsError())
        return error.Push(FXLOC);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.insert(m_lines.end(), lines.begin(), lines.end());
    return CZuError();
}

CZuError CFlatDirChangeFile::Compact(bool bSort)
{
    if (m_strFinalName.empty())
        return CZuError();
    std::vector<std::string> lines;
    if (m_bAppend && FXFile::DoesFileExist(m_strFinalName))
    {
        CZuError error = ReadLines(m_strFinalName, lines);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.insert(lines.end(), m_lines.begin(), m_lines.end());
    }
    if (bSort)
    {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');

    CAtomicFileWriter writer(m_strFinalName);
    CZuError error = writer.Open();
    if (!error.IsError())
        error = writer.Write(text);
    if (!error.IsError())
        error = writer.Commit();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write the dir-change file [%s]", m_strFinalName.c_str());
    return CZuError();
}
