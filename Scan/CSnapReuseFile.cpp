/*
 * Keeps a few counts and a list of number pairs as lines of text, and reads such text back. Format
 * writes the text and Parse reads it; both put the values through Problem, so text that Format
 * produces meets the rules Parse applies. Parse fills a local object and hands it over after the
 * last check, which keeps the caller's object as it was on failure. Load fetches the text from
 * disk and leaves all judging of it to Parse.
 */
#include "Scan/CSnapReuseFile.h"

#include <cstdint>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Scan/CWorkFileDamage.h"

namespace
{
const char* const kWhat = "reuse file";

// Decimal digits only (no sign, no blanks), at most the limit.
bool ReadDecimal(const std::string& strText, uint64_t ullLimit, uint64_t& ullValue)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so a longer word is refused
    // before any arithmetic. Leading zeros within that length are accepted: "007" reads as 7.
    if (strText.empty() || strText.size() > 20)
        return false;
    uint64_t ullResult = 0;
    for (char c : strText)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t ullDigit = uint64_t(c - '0');
        // Tested before the multiplication, so the result can neither pass the limit nor wrap
        // around. With limit 2147483647 and 214748364 read so far, a digit 7 gives 2147483640 / 10
        // = 214748364 and is taken, while 8 gives 214748363 and is refused. The subtraction needs
        // a limit of at least 9, which the limits passed in this file meet.
        if (ullResult > (ullLimit - ullDigit) / 10)
            return false;
        ullResult = ullResult * 10 + ullDigit;
    }
    ullValue = ullResult;
    return true;
}

// The words of a line split at single blanks; an empty word (two blanks, a blank at either end)
// makes the line not of its form.
bool SplitWords(const std::string& strLine, std::vector<std::string>& words)
{
    // Parse reuses one vector for all lines, so the words of the line before must go first.
    words.clear();
    size_t start = 0;
    while (true)
    {
        const size_t blank = strLine.find(' ', start);
        words.push_back(strLine.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        // An empty line yields one empty word and is refused here too. On success there is at
        // least one word and none is empty, which is why Parse may take words[0] unchecked.
        if (words.back().empty())
            return false;
        if (blank == std::string::npos)
            return true;
        start = blank + 1;
    }
}
}  // namespace

// Returns the text of the first rule broken. The texts are string literals, so the pointer stays
// valid after the object is gone.
const char* CSnapReuseFile::Problem() const
{
    if (nStreams < 1)
        return "\"nStream\" is not from 1 to 2147483647: a copy has 1 stream or more";
    if (nNextCollectFileNum < 0 || nSkipCol < 0 || llSizeOfBackup < 0)
        return "a count is negative";
    // The counts must agree: no more files skipped, and no archive id for a file, than there are.
    if (nSkipCol > nNextCollectFileNum)
        return "\"skipCol\" is larger than \"nextCollectFileNum\"";
    // The upper bound is inclusive: with a count of 3, the numbers 0 to 3 pass and 4 is refused. A
    // number that occurs twice is not refused.
    for (const auto& entry : collectArchiveIds)
        if (entry.first < 0 || entry.first > nNextCollectFileNum)
            return "\"collect2archid\" names a collect file that is not from 0 to \"nextCollectFileNum\"";
    return nullptr;
}

CZuError CSnapReuseFile::Format(std::string& strText) const
{
    if (const char* pszWhy = Problem())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No reuse file is written: %s", pszWhy);
    // Each line, the last included, ends in a line feed because Parse refuses text that does not.
    // The order of the keys is fixed here, but Parse takes them in any order.
    std::string text = "nStream " + std::to_string(nStreams) + "\nnextCollectFileNum " + std::to_string(nNextCollectFileNum) +
                       "\nskipCol " + std::to_string(nSkipCol) + "\nSizeofbackup " + std::to_string(llSizeOfBackup) + "\n";
    for (const auto& entry : collectArchiveIds)
        text += "collect2archid " + std::to_string(entry.first) + " " + std::to_string(entry.second) + "\n";
    if (text.size() > FXFile::kMaxSmallFileBytes)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No reuse file is written: its %zu bytes are more than it may hold",
                                       text.size());
    // The caller's string changes only here, after both checks have passed.
    strText.swap(text);
    return CZuError::Success();
}

CZuError CSnapReuseFile::Parse(const std::string& strText, const std::string& strPath, CSnapReuseFile& file)
{
    if (strText.empty())
        return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, 0, "it is empty");
    // Besides catching a cut file, this guarantees that the search for a line feed in the loop
    // below finds one, so "end" needs no check there.
    if (strText.back() != '\n')
        return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, 0, "its last line has no line feed (cut short)");

    CSnapReuseFile result;
    bool bStreams = false, bNext = false, bSkip = false, bSize = false;
    uint64_t ullLine = 0;
    size_t start = 0;
    std::vector<std::string> words;
    while (start < strText.size())
    {
        const size_t end = strText.find('\n', start);
        // Only the line feed is taken off. A carriage return before it stays in the last word and
        // makes a number there unreadable, so text with CR LF line ends is refused.
        const std::string strLine = strText.substr(start, end - start);
        start = end + 1;
        ++ullLine;
        if (!SplitWords(strLine, words))
            return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine, "not \"<key> <value>\"");
        const std::string& strKey = words[0];
        // The lambda below captures by reference and leaves the number it read in ullValue for the
        // branch that called it.
        uint64_t ullValue = 0, ullArchiveId = 0;
        // Each scalar key once, with one value in its range.
        auto scalar = [&](bool& bSeen, uint64_t ullLimit, const char* pszRange) -> CZuError {
            if (bSeen)
                return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine, "\"" + strKey + "\" is given twice");
            if (words.size() != 2 || !ReadDecimal(words[1], ullLimit, ullValue))
                return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine,
                                                "\"" + strKey + "\" takes one decimal number " + pszRange);
            bSeen = true;
            return CZuError::Success();
        };
        CZuError error;
        if (strKey == "nStream")
        {
            if ((error = scalar(bStreams, INT32_MAX, "from 1 to 2147483647")).IsError())
                return error;
            // ReadDecimal checks only an upper limit, so zero has to be caught separately. Problem
            // would refuse it as well, but without the line number.
            if (ullValue == 0)
                return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine, "\"nStream\" is 0: a copy has 1 stream or more");
            result.nStreams = int32_t(ullValue);
        }
        else if (strKey == "nextCollectFileNum")
        {
            if ((error = scalar(bNext, INT32_MAX, "from 0 to 2147483647")).IsError())
                return error;
            result.nNextCollectFileNum = int32_t(ullValue);
        }
        else if (strKey == "skipCol")
        {
            if ((error = scalar(bSkip, INT32_MAX, "from 0 to 2147483647")).IsError())
                return error;
            result.nSkipCol = int32_t(ullValue);
        }
        else if (strKey == "Sizeofbackup")
        {
            if ((error = scalar(bSize, INT64_MAX, "from 0 to 9223372036854775807")).IsError())
                return error;
            result.llSizeOfBackup = int64_t(ullValue);
        }
        else if (strKey == "collect2archid")
        {
            // Only the form is checked here. The collect file number is compared with the count in
            // Problem after the loop, since "nextCollectFileNum" may stand on a later line.
            if (words.size() != 3 || !ReadDecimal(words[1], INT32_MAX, ullValue) || !ReadDecimal(words[2], UINT64_MAX, ullArchiveId))
                return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine,
                                                "\"collect2archid\" takes a collect-file number and an archive-file id");
            result.collectArchiveIds.emplace_back(int32_t(ullValue), ullArchiveId);
        }
        else
            return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, ullLine, "unknown key \"" + strKey + "\"");
    }
    // Only the first missing key is named, in the order of this chain. "collect2archid" lines may
    // be absent altogether.
    if (!bStreams || !bNext || !bSkip || !bSize)
        return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, 0,
                                        std::string("\"") + (!bStreams ? "nStream" : !bNext ? "nextCollectFileNum" : !bSkip ? "skipCol" : "Sizeofbackup") +
                                            "\" is missing");
    if (const char* pszWhy = result.Problem())
        return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, 0, pszWhy);
    file = result;
    return CZuError::Success();
}

CZuError CSnapReuseFile::Load(const std::string& strPath, CSnapReuseFile& file)
{
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, FXFile::eReadSmallFile);
    if (error.IsError())
        return error.Push(FXLOC);
    // Parse leaves the output alone when it fails, so there is nothing to undo here.
    error = Parse(strText, strPath, file);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
