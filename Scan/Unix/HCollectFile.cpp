#include "Scan/Unix/HCollectFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"

namespace
{
const char* const kCreateFailed = "Could not create the HCollectFile object properly";
const char* const kInsertFailed = "Could not insert entry in hard link collect file.";
const char* const kGroupsFailed = "Could not create the HL groups map";

// The leading decimal number of a field: blanks skipped, a sign for signed fields, digits up to
// the first other character; no digits give 0, a value out of range is held at the limit.
uint64_t ReadUnsigned(const std::string& field)
{
    std::string::size_type pos = field.find_first_not_of(' ');
    uint64_t value = 0;
    for (; pos != std::string::npos && pos < field.size() && field[pos] >= '0' && field[pos] <= '9'; ++pos)
    {
        const uint64_t digit = uint64_t(field[pos] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::numeric_limits<uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

int64_t ReadSigned(const std::string& field)
{
    std::string::size_type pos = field.find_first_not_of(' ');
    if (pos == std::string::npos)
        return 0;
    const bool negative = field[pos] == '-';
    if (field[pos] == '-' || field[pos] == '+')
        ++pos;
    const uint64_t magnitude = ReadUnsigned(field.substr(pos));
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    const uint64_t held = magnitude > limit ? limit : magnitude;
    if (!negative)
        return int64_t(held);
    return held == limit ? std::numeric_limits<int64_t>::min() : -int64_t(held);
}
}  // namespace

HCollectFile::HCollectFile(const std::string& strDirectory, const std::string& strBaseName, uint32_t nCollectNumber,
                           HCOLLECTFILEMODE eMode, std::string strExtension)
    : m_nCollectNumber(nCollectNumber), m_eMode(eMode), m_sDirectory(strDirectory), m_sExtension(strExtension)
{
    try
    {
        m_sPath = GetHCollectFilePath(int(nCollectNumber), strDirectory, strBaseName, strExtension);
        Open();
    }
    catch (...)
    {
        LOG(-1, "HCollectFile DEBUG:Could not create the HCollectFile object properly");
        throw HardLinkManagerBaseException(kCreateFailed);
    }
}

void HCollectFile::Open()
{
    if (m_eMode == HCOLLECT_APPEND)
    {
        auto_handle fd;
        CZuError error = FXFile::OpenForAppend(m_sPath, fd);
        FILE* file = error.IsError() ? nullptr : fdopen(fd.get(), "a");
        if (file)
            fd.release();
        m_ofs.reset(file);
        bool bFailed = !m_ofs.is_valid();
        if (!bFailed)
        {
            struct stat status;
            if (fstat(fileno(m_ofs.get()), &status) != 0)
                bFailed = true;
            else if (status.st_size == 0)
                bFailed = fputs("# /\n", m_ofs.get()) < 0 || fflush(m_ofs.get()) != 0;
        }
        if (bFailed)
        {
            LOG(2, "+++++++Failed to open  output stream for hColFilePath %s ++++++++++.", m_sPath.c_str());
            throw HardLinkManagerBaseException(kCreateFailed);
        }
        return;
    }
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(m_sPath, FXFile::eReadCollectFile, fd, status);
    FILE* file = error.IsError() ? nullptr : fdopen(fd.get(), "r");
    if (file)
        fd.release();
    m_ifs.reset(file);
    if (!m_ifs.is_valid())
    {
        LOG(2, "+++++++Failed to open  input stream for hColFilePath %s ++++++++++.", m_sPath.c_str());
        throw HardLinkManagerBaseException(kCreateFailed);
    }
}

HCollectFile::~HCollectFile()
{
    // The owner closes the file and answers a failure; here it can only be logged.
    CZuError error = Close();
    if (error.IsError())
        LOG(-1, "Closing hard-link collect file [%s] failed: %s", m_sPath.c_str(), error.AsString().c_str());
}

CZuError HCollectFile::Close()
{
    m_ifs.reset();
    if (!m_ofs.is_valid())
        return CZuError::Success();
    FILE* file = m_ofs.get();
    errno = 0;
    bool bFailed = ferror(file) != 0 || fflush(file) != 0;
    int nError = errno;
    if (!bFailed && CAtomicFileWriter::SyncFile(fileno(file)) != 0)
    {
        bFailed = true;
        nError = errno;
    }
    if (m_ofs.close() != 0 && !bFailed)
    {
        bFailed = true;
        nError = errno;
    }
    if (bFailed)
        return FXErrorUtil::ErrorErrNo(FXLOC, nError ? nError : EIO, "Cannot close the hard-link collect file [%s]",
                                       m_sPath.c_str());
    return CZuError::Success();
}

bool HCollectFile::InsertEntryInHCollectFile(const std::string& strPath, const statBuffer_t& status, bool /*bFromSplit*/)
{
    if (!m_ofs.is_valid() || strPath.find('\n') != std::string::npos)
        throw HardLinkManagerBaseException(kInsertFailed);
    FILE* file = m_ofs.get();
    bool bFailed = fprintf(file, "# %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ", uint64_t(status.st_ino),
                           uint64_t(status.st_dev), int64_t(status.st_ctime), int64_t(status.st_size)) < 0;
    if (!bFailed && !strPath.empty())
        bFailed = fwrite(strPath.data(), 1, strPath.size(), file) != strPath.size();
    if (!bFailed)
        bFailed = fputc('\n', file) == EOF || fflush(file) != 0;
    if (bFailed || ferror(file))
        throw HardLinkManagerBaseException(kInsertFailed);
    return true;
}

bool HCollectFile::GetHLGroupsMap(HLGroupsMap_t& groups)
{
    LOG(2, "HCollectFile DEBUG %s", m_sPath.c_str());
    char* buffer = nullptr;
    size_t capacity = 0;
    try
    {
        if (!m_ifs.is_valid())
            throw HardLinkManagerBaseException(kGroupsFailed);
        FILE* file = m_ifs.get();
        for (;;)
        {
            errno = 0;
            const ssize_t length = getline(&buffer, &capacity, file);
            if (length < 0)
            {
                if (ferror(file))
                    throw HardLinkManagerBaseException(kGroupsFailed);
                break;
            }
            std::string line(buffer, size_t(length));
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            if (line.empty())
                continue;
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            LOG(2, "HCollectFile DEBUG SIZE %d\n", int(fields.size()));
            if ((fields.size() == 2 && fields[0] == "#" && fields[1] == "/") || fields[0] != "#")
            {
                LOG(2, "HCollectFile DEBUG Name:[%s] don't have identifier in the string [%s]", m_sPath.c_str(),
                    line.c_str());
                continue;
            }
            if (fields.size() < 6)
            {
                LOG(-1, "HCollectFile DEBUG Name:[%s] Line:[%s] does not contain expected fields", m_sPath.c_str(),
                    line.c_str());
                throw HardLinkManagerBaseException(kGroupsFailed);
            }
            HLinkGroupElement element;
            element.ino = ReadUnsigned(fields[1]);
            element.dev = ReadUnsigned(fields[2]);
            element.ctime = ReadSigned(fields[3]);
            element.size = ReadUnsigned(fields[4]);
            element.path = fields[5];
            groups[HLGroupKey{element.ino, element.dev}].push_back(element);
        }
    }
    catch (...)
    {
        free(buffer);
        LOG(-1, "HCollectFile DEBUG:Could not create the HL groups map");
        throw HardLinkManagerBaseException(kGroupsFailed);
    }
    free(buffer);
    return true;
}

const std::string& HCollectFile::GetHCollectFileName(int /*nUnused*/) const { return m_sPath; }

std::string HCollectFile::GetHCollectFilePath(int nNumber, const std::string& strDirectory, const std::string& strBaseName,
                                              std::string strExtension)
{
    return strDirectory + "/H" + strBaseName + std::to_string(nNumber) + strExtension;
}

std::string HCollectFile::GetCollectFilePath(int nNumber, const std::string& strDirectory, const std::string& strBaseName,
                                             std::string strExtension)
{
    return strDirectory + "/" + strBaseName + std::to_string(nNumber) + strExtension;
}
