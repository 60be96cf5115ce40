/*
 * Turns a journal error into a sentence for people by the wording of its first text: the path is
 * taken from the brackets, and the opening words choose the sentence. The messages made in
 * CJobJournal.cpp and the openings tested here must therefore change together. Errors without an
 * errno, without a bracketed path or with another opening get the general cause lines.
 */
#include "Platform/JobManager/CJobJournalRefusal.h"

#include <cstring>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CFailureCauseLines.h"

std::string CJobJournalRefusal::Text(int64_t jobId, const CZuError& e)
{
    const std::vector<std::string> texts = e.GetTexts();
    if (!FXErrorUtil::IsErrNo(e) || texts.empty())
        return CFailureCauseLines::Text(e);
    const std::string& inner = texts.front();
    const size_t open = inner.find('[');
    const size_t close = open == std::string::npos ? std::string::npos : inner.find(']', open);
    if (close == std::string::npos)
        return CFailureCauseLines::Text(e);
    // Leaves out both brackets: with them at 21 and 26, it takes 4 characters from 22.
    const std::string path = inner.substr(open + 1, close - open - 1);
    const std::string answer = std::strerror(FXErrorUtil::GetErrNo(e));
    auto starts = [&inner](const std::string& start) { return inner.compare(0, start.size(), start) == 0; };
    if (starts("Cannot write journal ["))
        return FXErrorUtil::Format("The journal of job %lld [%s] cannot be written (%s)", (long long)jobId, path.c_str(),
                                   answer.c_str());
    if (starts("Cannot examine "))
        return path + " cannot be read (" + answer + ")";
    if (starts("Cannot create "))
        return path + " cannot be made (" + answer + ")";
    return CFailureCauseLines::Text(e);
}
