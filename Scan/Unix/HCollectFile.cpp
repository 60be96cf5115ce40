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
#include "Base/FXString.h"
#include "Base/auto_handle.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"

namespace
{
const char* const kCreateFailed = "Could not create the HCollectFile object properly";
const char* const kInsertFailed = "Could not insert entry in hard link collect file.";
const char* const kGroupsFailed = "Could not create the HL groups map";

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
    catch (const HardLinkManagerBaseException& exception)
    {
        LOG(-1, "HCollectFile DEBUG:%s", exception.what());
        throw;
    }
    catch (const std::exception& exception)
    {
        LOG(-1, "HCollectFile DEBUG:%s: %s", kCreateFailed, exception.what());
        throw HardLinkManagerBaseException(std::string(kCreateFailed) + ": " + exception.what());
    }
    catch (...)
    {
        LOG(-1, "HCollectFile DEBUG:%s", kCreateFailed);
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
        if (!error.IsError() && !file)
            error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open a stream on [%s]", m_sPath.c_str());
        if (file)
            fd.release();
        m_ofs.reset(file);
        if (!error.IsError())
        {
            struct stat status;
            if (fstat(fileno(m_ofs.get()), &status) != 0)
                error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", m_sPath.c_str());
            else if (status.st_size == 0 && (fputs("# /\n", m_ofs.get()) < 0 || fflush(m_ofs.get()) != 0))
                error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot write the header of [%s]", m_sPath.c_str());
        }
        if (error.IsError())
        {
            LOG(2, "+++++++Failed to open  output stream for hColFilePath %s ++++++++++.", m_sPath.c_str());
            throw HardLinkManagerBaseException(std::string(kCreateFailed) + ": " + error.AsString(eErrorOutputText));
        }
        return;
    }
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(m_sPath, FXFile::eReadCollectFile, fd, status);
    FILE* file = error.IsError() ? nullptr : fdopen(fd.get(), "r");
    if (!error.IsError() && !file)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open a stream on [%s]", m_sPath.c_str());
    if (file)
        fd.release();
    m_ifs.reset(file);
    if (error.IsError())
    {
        LOG(2, "+++++++Failed to open  input stream for hColFilePath %s ++++++++++.", m_sPath.c_str());
        throw HardLinkManagerBaseException(std::string(kCreateFailed) + ": " + error.AsString(eErrorOutputText));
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

const char* HCollectFile::RecordProblem(const std::string& strPath, int64_t llSize)
{
    if (strPath.find('\n') != std::string::npos)
        return "the path holds a line feed";
    if (llSize < 0)
        return "a number of the record is malformed (a negative size)";
    return nullptr;
}

bool HCollectFile::InsertEntryInHCollectFile(const std::string& strPath, const statBuffer_t& status, bool /*bFromSplit*/)
{
    if (!m_ofs.is_valid())
        throw HardLinkManagerBaseException(kInsertFailed);
    if (const char* pszWhy = RecordProblem(strPath, int64_t(status.st_size)))
    {
        LOG(-1, "No record is written to the hard-link collect file [%s]: %s", m_sPath.c_str(), pszWhy);
        throw HardLinkManagerBaseException(kInsertFailed);
    }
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
    // The file does not read as the recorder writes it: nothing of it is used.
    auto damaged = [this](uint64_t ullLine, const char* pszReason) {
        CZuError error = CWorkFileDamage::Damaged(FXLOC, "hard-link collect file", m_sPath, ullLine, pszReason);
        LOG(-1, "%s", error.AsString(eErrorOutputText).c_str());
        error = CWorkFileDamage::WithPendingCause(error, m_sPath);
        return HardLinkManagerBaseException(std::string(kGroupsFailed) + ": " + error.AsString(eErrorOutputText));
    };
    char* buffer = nullptr;
    size_t capacity = 0;
    HLGroupsMap_t read;
    try
    {
        if (!m_ifs.is_valid())
            throw HardLinkManagerBaseException(kGroupsFailed);
        FILE* file = m_ifs.get();
        uint64_t ullLine = 0;
        bool bEnded = true;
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
            ++ullLine;
            std::string line(buffer, size_t(length));
            bEnded = !line.empty() && line.back() == '\n';
            if (bEnded)
                line.pop_back();
            if (ullLine == 1)
            {
                if (line != "# /")
                    throw damaged(ullLine, "the first line is not the header \"# /\"");
                continue;
            }
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            if (line.compare(0, 2, "# ") != 0 || fields.size() < 6)
            {
                LOG(-1, "HCollectFile DEBUG Name:[%s] Line:[%s] does not contain expected fields", m_sPath.c_str(),
                    line.c_str());
                throw damaged(ullLine, "the line is no record of \"#\", four numbers and a path");
            }
            HLinkGroupElement element;
            int64_t llSize = 0;
            if (!FXString::ParseDecimal(fields[1], element.ino) || !FXString::ParseDecimal(fields[2], element.dev) ||
                !FXString::ParseSignedDecimal(fields[3], element.ctime) ||
                !FXString::ParseSignedDecimal(fields[4], llSize))
                throw damaged(ullLine, "a number of the record is malformed");
            if (const char* pszWhy = RecordProblem(fields[5], llSize))
                throw damaged(ullLine, pszWhy);
            element.size = uint64_t(llSize);
            element.path = fields[5];
            read[HLGroupKey{element.ino, element.dev}].push_back(element);
        }
        if (ullLine == 0)
            throw damaged(0, "the file is empty (its header is missing)");
        if (!bEnded)
            throw damaged(ullLine, "the last line has no line feed (the file was cut short)");
    }
    catch (const HardLinkManagerBaseException&)
    {
        free(buffer);
        LOG(-1, "HCollectFile DEBUG:Could not create the HL groups map");
        throw;
    }
    catch (...)
    {
        free(buffer);
        LOG(-1, "HCollectFile DEBUG:Could not create the HL groups map");
        throw HardLinkManagerBaseException(kGroupsFailed);
    }
    free(buffer);
    for (auto& group : read)
    {
        std::vector<HLinkGroupElement>& target = groups[group.first];
        target.insert(target.end(), group.second.begin(), group.second.end());
    }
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
