#include "Host/CHostFailureSample.h"

#include <sys/stat.h>
#include <unistd.h>


#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CFailureListLine.h"

namespace
{
// What is read of the list at most: enough for the first lines of any list.
const size_t kReadBytes = 64 * 1024;
}  // namespace

std::vector<std::string> CHostFailureSample::First(const std::string& strList, size_t nMax)
{
    std::vector<std::string> lines;
    auto_handle fd;
    struct stat status;
    if (nMax == 0 || FXFile::OpenForReading(strList, FXFile::eReadCollectFile, fd, status).IsError())
        return lines;
    std::string text(kReadBytes, '\0');
    size_t nRead = 0;
    while (nRead < text.size())
    {
        const ssize_t n = ::read(fd.get(), &text[nRead], text.size() - nRead);
        if (n <= 0)
            break;
        nRead += size_t(n);
    }
    text.resize(nRead);
    // Whole lines only: one cut by the end of what was read is left out.
    for (size_t start = 0; lines.size() < nMax;)
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string_view listLine = std::string_view(text).substr(start, end - start);
        start = end + 1;
        std::string line;
        if (!CFailureListLine::Describe(listLine, line))
            continue;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CHostFailureSample::Named(const std::vector<std::string>& listLines, size_t nMax)
{
    std::vector<std::string> lines;
    for (const std::string& listLine : listLines)
    {
        std::string line;
        if (lines.size() < nMax && CFailureListLine::Describe(listLine, line))
            lines.push_back(line);
    }
    return lines;
}

