#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/Tokenize.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

namespace
{
// Configuration files hold a line per collect number.
const size_t kMaxConfigBytes = size_t(64) << 20;

// The number a member or key text starts with (after an "H"): decimal digits up to the first
// other character; none gives 0, a value past 32 bits is held at the largest.
unsigned int NumberOf(const std::string& strText)
{
    size_t pos = (!strText.empty() && strText[0] == 'H') ? 1 : 0;
    uint64_t value = 0;
    for (; pos < strText.size() && strText[pos] >= '0' && strText[pos] <= '9'; ++pos)
    {
        value = value * 10 + uint64_t(strText[pos] - '0');
        if (value > std::numeric_limits<unsigned int>::max())
            return std::numeric_limits<unsigned int>::max();
    }
    return unsigned(value);
}

}  // namespace

CZuError HardLinkManager::ReadConfigLines(const std::string& strPath, std::vector<std::string>& lines)
{
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, kMaxConfigBytes);
    if (error.IsError())
        return error;
    size_t start = 0;
    while (start < strText.size())
    {
        const size_t end = strText.find('\n', start);
        lines.push_back(strText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return CZuError::Success();
}

CZuError HardLinkManager::ReadConfigText(const std::string& strPath, std::vector<std::string>& lines)
{
    lines.clear();
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, kMaxConfigBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the split configuration [%s]", strPath.c_str());
    if (!strText.empty() && strText.back() != '\n')
        return CWorkFileDamage::Damaged(FXLOC, "split configuration", strPath,
                                        uint64_t(std::count(strText.begin(), strText.end(), '\n') + 1),
                                        "the last line has no line feed (the file was cut short)");
    error = ReadConfigLines(strPath, lines);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kInvalidData, error, "Cannot read the split configuration [%s]", strPath.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::KeepOriginalSplitConfig(const std::string& strSplit)
{
    CZuError error = FXFile::QDCopyFile(strSplit, strSplit + ".orig", 0);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        LOG(2, "No split configuration [%s] to keep", strSplit.c_str());
        return CZuError::Success();
    }
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Cannot keep the split configuration [%s] as [%s.orig]",
                                               strSplit.c_str(), strSplit.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::WriteMergeResults(const MergeGroups& groups, const std::string& strSplitText, const char* pszOpenFailed)
{
    std::string strMerged;
    for (const auto& group : groups)
    {
        if (group.second.empty())
            continue;
        LOG(2, "++1+%s ", group.first.c_str());
        for (const std::string& member : group.second)
        {
            strMerged += member + " ";
            LOG(2, "++3+%s ", member.c_str());
        }
        strMerged += "\n";
    }
    const std::string strMergedPath = GenerateMergedSplitConfigFileName(m_sJobResultsDir);
    CZuError error = CAtomicFileWriter::WriteWholeFile(strMergedPath, strMerged);
    if (error.IsError())
    {
        LOG(2, pszOpenFailed, strMergedPath.c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Error while creating the Merged split config file");
    }
    const std::string strSplitPath = GenerateCollectSplitConfigFileName(m_sJobResultsDir);
    error = CAtomicFileWriter::WriteWholeFile(strSplitPath, strSplitText);
    if (error.IsError())
    {
        LOG(2, pszOpenFailed, strSplitPath.c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Error while creating the final split config file");
    }
    return CZuError::Success();
}

void HardLinkManager::MoveFile(const std::string& strFrom, const std::string& strTo)
{
    if (rename(strFrom.c_str(), strTo.c_str()) != 0 || access(strTo.c_str(), F_OK) != 0)
    {
        const int nError = errno;
        LOG(0, "HCollectFile DEBUG:Could not rename the file %s to %s: Error [%d]", strFrom.c_str(), strTo.c_str(), nError);
        throw HardLinkManagerBaseException("Could not rename the file. [" + strFrom + "] to [" + strTo + "]: " +
                                           std::strerror(nError));
    }
}

bool HardLinkManager::MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount)
{
    if (!HardLinkFeatureSupported())
        return false;
    iSkipCollectCount = 0;
    const std::string& dir = m_sJobResultsDir;
    const std::string& base = m_sCollectBaseName;
    try
    {
        MergeGroups groups;
        // Ranges of the collect numbers the configuration lines name.
        std::vector<std::pair<uint64_t, uint64_t>> named;
        auto isNamed = [&named](uint64_t n) {
            return std::any_of(named.begin(), named.end(),
                               [n](const std::pair<uint64_t, uint64_t>& range) { return range.first <= n && n <= range.second; });
        };

        const std::string strHSplit = GenerateHCollectSplitConfigFileName(dir);
        std::vector<std::string> lines;
        CZuError error = ReadConfigLines(strHSplit, lines);
        if (error.IsError())
        {
            LOG(2, "+++++++Failed to open  input stream for hCollectSplitFileName %s ++++++++++.", strHSplit.c_str());
            throw HardLinkManagerBaseException("Error while creating HCollect_split_config: " + error.AsString(eErrorOutputText));
        }
        // Each non-empty line: its tokens and its group (created when new).
        auto forEachLine = [&groups](const std::vector<std::string>& text,
                                     const std::function<void(const std::vector<std::string>&, std::vector<std::string>&)>& take) {
            for (const std::string& line : text)
            {
                std::vector<std::string> tokens;
                Tokenize(line, tokens, " ");
                if (tokens.empty())
                    continue;
                std::vector<std::string>& members = groups[tokens[0]];
                LOG(3, "added key %s", tokens[0].c_str());
                take(tokens, members);
            }
        };
        forEachLine(lines, [&](const std::vector<std::string>& tokens, std::vector<std::string>& members) {
            named.emplace_back(NumberOf(tokens[0]), NumberOf(tokens[0]));
            for (size_t i = 1; i < tokens.size(); ++i)
            {
                members.push_back("H" + tokens[i]);
                LOG(3, "added key %s value %s", tokens[0].c_str(), members.back().c_str());
            }
        });

        const std::string strSplit = GenerateCollectSplitConfigFileName(dir);
        lines.clear();
        // No configuration: the collect split did not cut. One that cannot be read whole would leave
        // the ordinary collect files out of the rewritten configuration.
        error = ReadConfigLines(strSplit, lines);
        if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            LOG(2, "+++++++Failed to open  input stream for CollectSplitFileName %s ++++++++++: %s", strSplit.c_str(),
                error.AsString(eErrorOutputText).c_str());
        else if (error.IsError())
        {
            LOG(-1, "%s", error.AsString().c_str());
            error = CWorkFileDamage::WithPendingCause(error, strSplit);
            throw HardLinkManagerBaseException("Error analyzing regular collect file splitting: " +
                                               error.AsString(eErrorOutputText));
        }
        // The merge rewrites the split configuration: without its copy nothing would be left of it.
        error = KeepOriginalSplitConfig(strSplit);
        if (error.IsError())
            throw HardLinkManagerBaseException(error.AsString(eErrorOutputText));
        forEachLine(lines, [&](const std::vector<std::string>& tokens, std::vector<std::string>& members) {
            for (const std::string& token : tokens)
            {
                LOG(2, "00005+++++++next collect file number is  ++++++++++");
                members.push_back(token);
                LOG(3, "added key %s value %s", tokens[0].c_str(), token.c_str());
            }
            named.emplace_back(NumberOf(tokens[0]), NumberOf(tokens[0]));
            if (tokens.size() >= 2)
                named.emplace_back(NumberOf(tokens[1]), NumberOf(tokens.back()));
        });

        uint64_t next = 1;
        LOG(2, "00000+++++++next collect file number is  ++++++++++ %d.", int(next));
        std::vector<std::string> staged;
        // The next collect number for a file; never the number of a collect file that no
        // configuration line names (it would be replaced when the staged files take their names).
        auto takeNumber = [&]() -> unsigned int {
            if (next > std::numeric_limits<unsigned int>::max())
                throw HardLinkManagerBaseException("Too many collect files");
            const std::string strTarget = HCollectFile::GetCollectFilePath(int(next), dir, base, ".qdf");
            if (!isNamed(next) && FXFile::DoesFileExist(strTarget))
            {
                LOG(-1, "Collect file %s is named by no split configuration; it is not replaced", strTarget.c_str());
                throw HardLinkManagerBaseException("Collect file not in the split configuration");
            }
            return unsigned(next++);
        };
        auto stage = [&](const std::string& strSource, unsigned int nNumber, const char* pszTag) {
            const std::string strTarget = HCollectFile::GetCollectFilePath(int(nNumber), dir, base, ".tmpl");
            LOG(2, "%s+++++++moving %s to %s ++++++++++.", pszTag, strSource.c_str(), strTarget.c_str());
            staged.push_back(strTarget);
            MoveFile(strSource, strTarget);
            LOG(2, "%s+++++++moved %s to %s ++++++++++.", pszTag, strSource.c_str(), strTarget.c_str());
        };

        for (auto& group : groups)
        {
            std::vector<std::string>& members = group.second;
            const auto firstBare = std::find_if(members.begin(), members.end(), IfNotHardLinkCollectFile());
            const size_t nBare = size_t(firstBare - members.begin());
            for (size_t i = 0; i < nBare; ++i)
            {
                const unsigned int nPart = NumberOf(members[i]);
                const unsigned int nNumber = takeNumber();
                members[i] = "H" + std::to_string(nNumber);
                stage(HCollectFile::GetHCollectFilePath(int(nPart), dir, base, ".qdf"), nNumber, "11");
            }
            if (nBare < members.size())
            {
                const unsigned int nIndex = NumberOf(members[nBare]);
                const unsigned int nFirst = nBare + 1 < members.size() ? NumberOf(members[nBare + 1]) : 0;
                const unsigned int nLast = nBare + 2 < members.size() ? NumberOf(members.back()) : nFirst;
                if (nIndex == 0)
                {
                    LOG(2, "66++++++check start is %s ++++++++++.", members[nBare].c_str());
                    members.clear();
                    continue;
                }
                const std::string strLastText = members.back();
                const std::string strFirstText = nBare + 1 < members.size() ? members[nBare + 1] : std::string();
                const unsigned int nNumber = takeNumber();
                members[nBare] = std::to_string(nNumber);
                stage(HCollectFile::GetCollectFilePath(int(nIndex), dir, base, ".qdf"), nNumber, "44");
                if (nFirst != 0 && nLast != 0)
                {
                    if (nLast < nFirst)
                    {
                        LOG(2, "66++++++check end is less than start start %s end %s ++++++++++.", strFirstText.c_str(),
                            strLastText.c_str());
                        continue;
                    }
                    for (uint64_t c = nFirst; c <= nLast; ++c)
                    {
                        LOG(2, "+++++++ctr %d mid %d end %d++++++++++.", int(c), int(nFirst), int(nLast));
                        const unsigned int nPart = takeNumber();
                        if (c == nFirst)
                            members[nBare + 1] = std::to_string(nPart);
                        if (c == nLast && nBare + 2 < members.size())
                            members[nBare + 2] = std::to_string(nPart);
                        stage(HCollectFile::GetCollectFilePath(int(c), dir, base, ".qdf"), nPart, "55");
                    }
                }
            }
            else
            {
                const unsigned int nKey = NumberOf(group.first);
                const unsigned int nNumber = takeNumber();
                members.push_back(std::to_string(nNumber));
                const std::string strSource = HCollectFile::GetCollectFilePath(int(nKey), dir, base, ".qdf");
                const std::string strTarget = HCollectFile::GetCollectFilePath(int(nNumber), dir, base, ".tmpl");
                if (FXFile::DoesFileExist(strSource))
                {
                    try
                    {
                        copy_file(strSource, strTarget, true);
                    }
                    catch (const std::exception& exception)
                    {
                        throw HardLinkManagerBaseException(std::string("Error while creating CollectTot*.tmpl files: ") +
                                                           exception.what());
                    }
                    staged.push_back(strTarget);
                    LOG(2, "22+++++++Copied %s to %s successfully++++++++++.", strSource.c_str(), strTarget.c_str());
                }
                else
                {
                    LOG(3, "22 %s does not exists", strSource.c_str());
                    ++iSkipCollectCount;
                }
            }
        }
        a_uiLastCollectFileNumber = unsigned(next);

        for (const std::string& strStaged : staged)
        {
            const size_t dot = strStaged.rfind('.');
            if (dot == std::string::npos)
            {
                LOG(2, "+++++++CRITICAL ERROR WHILE MOVING  %s to %s ++++++++++.", strStaged.c_str(), strStaged.c_str());
                throw HardLinkManagerBaseException("Error Move CollectTot*.tmpl files to  CollectTot*.qdf");
            }
            const std::string strFinal = strStaged.substr(0, dot + 1) + "qdf" + strStaged.substr(dot + 5);
            if (!FXFile::DoesFileExist(strStaged))
                continue;
            LOG(2, "44+++++++moving %s to %s ++++++++++.", strStaged.c_str(), strFinal.c_str());
            MoveFile(strStaged, strFinal);
            LOG(2, "44+++++++moved %s to %s ++++++++++.", strStaged.c_str(), strFinal.c_str());
        }

        std::string strFinalSplit;
        for (const auto& group : groups)
        {
            const std::vector<std::string>& members = group.second;
            if (members.empty())
                continue;
            auto bare = [](std::string text) {
                if (!text.empty() && text[0] == 'H')
                    text.erase(0, 1);
                return text;
            };
            strFinalSplit += bare(members.front());
            if (members.size() >= 2)
                strFinalSplit += " " + bare(members[1]) + " " + bare(members.back());
            strFinalSplit += "\n";
        }
        error = WriteMergeResults(groups, strFinalSplit,
                                  "+++++++Failed to open  output stream for hCollectSplitFileName %s ++++++++++.");
        if (error.IsError())
            throw HardLinkManagerBaseException(error.AsString(eErrorOutputText));
        Cleanup();
        return true;
    }
    catch (...)
    {
        a_uiLastCollectFileNumber = 1;
        FailCritically(
            "+++5+++HardLinkManager CRITICAL EXCEPTION. Hard Link Feature would be disabled and would fail the phase or job",
            "HardLinkManager CRITICAL EXCEPTION. Hard Link Feature should be disabled and should fail the phase or job");
    }
}
