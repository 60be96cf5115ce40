/*
 * Decides where a collect file is cut and opens the moved-aside copy that the cut reads.
 * CopyLinesIntoParts asks ShouldSplit before each non-blank line and writes the line as
 * ShouldSplit leaves it, without its size. ShouldSplit keeps no counts: the caller passes the
 * running totals and starts the part's totals again at each cut.
 */
#include "Scan/Unix/CUnixSplitCollectFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CWorkFileDamage.h"

CZuError CUnixSplitCollectFiles::WithPendingCause(const CZuError& error, const std::string& strName)
{
    return CWorkFileDamage::WithPendingCause(error, strName);
}

FILE* CUnixSplitCollectFiles::OpenOwnWorkFile(const std::string& strPath)
{
    int fd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(fd);
        // Set after close, which may change errno: a wrong file type has no errno of its own, and
        // RewriteIntoParts reports this one.
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file)
        close(fd);
    return file;
}


CUnixSplitCollectFiles::CUnixSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                               const std::shared_ptr<CFileNameFactory>& ptrFactory,
                                               std::list<COutputResources>& outputResources,
                                               int nLastCollectNumber)
    : m_nAddedFiles(0),
      m_nLastCollectNumber(nLastCollectNumber),
      m_outputResources(outputResources),
      m_ptrOptions(ptrOptions),
      m_ptrFactory(ptrFactory)
{
}

CUnixSplitCollectFiles::~CUnixSplitCollectFiles() {}

CZuError CUnixSplitCollectFiles::ProcessExtents(const std::string&, int, int)
{
    // CopyLinesIntoParts takes this very code as a refusal: it stops asking for the rest of the
    // pass, and the split goes on.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
}

bool CUnixSplitCollectFiles::ShouldSplit(uint64_t ullPosition, uint64_t ullMaxDataPerPart, uint64_t ullLinesPerPart,
                                         uint64_t ullDataInPart, uint64_t ullLinesInPart, std::string& strLine,
                                         uint64_t& ullRemainingData, uint64_t& ullLineSize)
{
    LOG(4, "Collect Line - '%s'", strLine.c_str());
    // Paths in collect lines have their "|" escaped, so the last "|" starts the size unless it
    // starts an option field ("|<tag>value"), which the line keeps.
    ullLineSize = 0;
    const size_t bar = strLine.rfind('|');
    if (bar != std::string::npos && !CCollectLineCodec::IsOptionFieldAt(strLine, bar))
    {
        ullLineSize = strtoull(strLine.c_str() + bar + 1, nullptr, 10);
        // strtoull accepts a minus sign and wraps the value, so "-1" would read as 2^64-1 and
        // force a cut; a negative size counts as 0.
        if (strLine.c_str()[bar + 1 + strspn(strLine.c_str() + bar + 1, " \t")] == '-')
            ullLineSize = 0;
        strLine.erase(bar);
    }
    if (strLine.size() + ullPosition + 2 > kMaxPartBytes)
    {
        LOG(2, "    should split now as file grow larger than 2G");
        return true;
    }
    // The limit is 0 when the file's total data is 0. With 10 items and 4 parts, ceil(10/4) = 3
    // lines go to a part: 3, 3, 3 and 1.
    if (ullMaxDataPerPart == 0)
    {
        if (ullLinesInPart >= ullLinesPerPart)
        {
            LOG(2, "    should split now number of file [%llu] reached limit", (unsigned long long)ullLinesInPart);
            return true;
        }
        return false;
    }
    // The remainder, which still includes this line, must exceed 5% of the limit, so a short tail
    // makes no part of its own. With a limit of 1000, 990 in the part and a line of 40, a
    // remainder of 60 cuts and one of 40 does not.
    if (ullDataInPart + ullLineSize > ullMaxDataPerPart && double(ullRemainingData) > double(ullMaxDataPerPart) * 0.05)
    {
        LOG(2, "    should split now as file size [%llu]+[%llu] become larger than maxDataSizePerFile",
            (unsigned long long)ullDataInPart, (unsigned long long)ullLineSize);
        return true;
    }
    return false;
}
