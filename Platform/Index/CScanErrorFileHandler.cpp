/*
 * Keeps scan errors as lines of text in one file of a folder. WriteMessage reads the present text,
 * adds a line and replaces the file, while ReadMessages splits the same format back into entries.
 * Both take a missing file as an empty one and report other read errors.
 */
#include "Platform/Index/CScanErrorFileHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CScanErrorFileHandler::CScanErrorFileHandler(const std::string& strFolder) : m_strFolder(strFolder) {}

std::string CScanErrorFileHandler::GetFilePath() const
{
    return m_strFolder + "/" + kFileName;
}

CZuError CScanErrorFileHandler::WriteMessage(const CScanErrorFileData& data)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(GetFilePath(), text, FXFile::eReadSmallFile);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC);
    if (error.IsError())
        text.clear();
    // Without this break, a last line that lacks its own would run together with the new entry.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    char head[40];
    // The cast writes a negative code as its 32 bits: -1 becomes 0xffffffff, which ReadMessages
    // turns back into -1. The longest head has 23 characters, so it fits the buffer.
    snprintf(head, sizeof(head), "0x%08x %d ", uint32_t(data.m_nCode), data.m_nKind);
    text += head;
    CCollectLineCodec::Escape(data.m_strMessage, text);
    text += '\n';
    error = CAtomicFileWriter::WriteWholeFile(GetFilePath(), text);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanErrorFileHandler::ReadMessages(std::list<CScanErrorFileData>& listData) const
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(GetFilePath(), text, FXFile::eReadSmallFile);
    if (error.IsError())
        return FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) ? CZuError::Success() : error.Push(FXLOC);
    size_t pos = 0;
    int nLine = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        // A last line without a break is still read; pos then passes the end of the text and the
        // loop stops.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++nLine;
        const size_t first = line.find(' ');
        // Only the first two spaces separate fields, so later ones belong to the message. In
        // "0x00000005 3 a b" they are at 10 and 12, which gives kind "3" and message "a b".
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        CScanErrorFileData data;
        char* pEnd = nullptr;
        if (second == std::string::npos)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] line %d is not an entry", GetFilePath().c_str(), nLine);
        data.m_nCode = int32_t(strtoul(line.substr(0, first).c_str(), &pEnd, 16));
        data.m_nKind = int32_t(strtol(line.substr(first + 1, second - first - 1).c_str(), &pEnd, 10));
        if (!CCollectLineCodec::DecodeExact(line.substr(second + 1), data.m_strMessage))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] line %d has a malformed message", GetFilePath().c_str(), nLine);
        // Entries are appended to what the list already holds, and those read before a malformed
        // line stay in it.
        listData.push_back(data);
    }
    return CZuError::Success();
}
