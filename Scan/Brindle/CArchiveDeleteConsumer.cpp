#include "Scan/Brindle/CArchiveDeleteConsumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_handle.h"
#include "Base/auto_lock.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/StoreResults.h"

namespace
{
const int kCounterRemove = 25;
const int kCounterLogWrite = 28;
}  // namespace

CArchiveDeleteConsumer::CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator)
    : CItemConsumer(0), m_ptrEvaluator(ptrEvaluator), m_llFailedRemovals(0), m_bLogFailed(false), m_llJobId(0)
{
}

CArchiveDeleteConsumer::~CArchiveDeleteConsumer() { Close(); }

CZuError CArchiveDeleteConsumer::Initialize(unsigned long ulRealmsetId, long long llJobId)
{
    m_llJobId = llJobId;
    m_ptrStoreResults = MakeNoThrow<StoreResults>(uint32_t(ulRealmsetId), int64_t(llJobId), false);
    if (!m_ptrStoreResults)
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    std::string strPath;
    if (m_ptrStoreResults->openRaw(StoreResults::kBackupResults, strPath) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "Failed to open results file");
    m_strDeleteLogPath = strPath;
    LOG(0, "Delete log file path [%s]", m_strDeleteLogPath.c_str());
    auto_fileptr file;
    CZuError error = FXFile::qdfopen(m_strDeleteLogPath, "w", file);
    if (error.IsError())
        return error.Push(FXLOC, "open(%s) failed", m_strDeleteLogPath.c_str());
    if (!file.get())
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "open(%s) failed", m_strDeleteLogPath.c_str());
    auto_lock guard(m_csLog);
    m_logFile.reset(file.release());
    return CZuError::Success();
}

void CArchiveDeleteConsumer::Close()
{
    auto_lock guard(m_csLog);
    m_logFile.reset();
}

CZuError CArchiveDeleteConsumer::Process(const CItemPtr& ptrItem)
{
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    if (ptrItem->IsFolder())
    {
        LOG(11, "Ignoring folder [%s]", strPath.c_str());
        return CZuError::Success();
    }
    if (!ptrItem->IsRegularFile() || !m_ptrEvaluator || !m_ptrEvaluator->IsSelected(ptrItem))
    {
        LOG(5, "Not an archiving candiadate [%s]", strPath.c_str());
        return CZuError::Success();
    }
    if (m_bLogFailed.load())
    {
        LOG(0, "Delete log [%s] cannot be written, [%s] is kept", m_strDeleteLogPath.c_str(), strPath.c_str());
        return CZuError::Success();
    }

    const unsigned long long ullSize = ptrItem->GetFileSizeOnDisk();
    std::string strLine = escapeFileName(strPath) + "|" + std::to_string(ullSize) + "|";
    LOG(4, "Deleting archiving candidate[%s], filesize[%lld]", strPath.c_str(), (long long)ullSize);
    CZuError removal;
    {
        CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterRemove));
        removal = RemoveVerified(*ptrItem);
    }
    if (removal.IsError())
    {
        ++m_llFailedRemovals;
        LOG(0, "[%s] not deleted: %s", strPath.c_str(), removal.AsString(eErrorOutputText).c_str());
    }
    strLine += std::to_string(removal.IsError() ? int(removal.GetErrorCode()) : 0);
    LOG(3, "DeleteLog [%s]", strLine.c_str());

    bool bWritten = false;
    int nErr = EBADF;
    {
        CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterLogWrite));
        auto_lock guard(m_csLog);
        if (m_logFile.get())
        {
            bWritten = fprintf(m_logFile.get(), "%s\n", strLine.c_str()) >= 0 && fflush(m_logFile.get()) == 0;
            nErr = errno;
        }
    }
    if (!bWritten && !m_bLogFailed.exchange(true))
    {
        LOG(0, "write(%s) failed, error=%s", m_strDeleteLogPath.c_str(), strerror(nErr));
        CZuError cause = FXErrorUtil::ErrorErrNo(FXLOC, nErr, "Delete log [%s] cannot be written; no more files are deleted on "
                                                              "this volume",
                                                 m_strDeleteLogPath.c_str());
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCause(cause, m_llJobId);
    }
    return CZuError::Success();
}

CZuError CArchiveDeleteConsumer::RemoveVerified(const CItem& item)
{
    const std::string& strPath = item.GetFullyQualifiedItemName();
    if (strPath.size() < 2 || strPath[0] != '/' || !item.HasStatData())
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "[%s] is no absolute path of a scanned file", strPath.c_str());
    auto_handle folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "open(/) failed");
    size_t nStart = 1;
    for (;;)
    {
        const size_t nSlash = strPath.find('/', nStart);
        if (nSlash == std::string::npos)
            break;
        const std::string strComponent = strPath.substr(nStart, nSlash - nStart);
        nStart = nSlash + 1;
        if (strComponent.empty() || strComponent == ".")
            continue;
        if (strComponent == "..")
            return FXErrorUtil::ErrorWin32(FXLOC, 87, "[%s] holds \"..\"", strPath.c_str());
        auto_handle next(openat(folder.get(), strComponent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Folder [%s] of [%s] cannot be opened without following a link",
                                           strComponent.c_str(), strPath.c_str());
        folder.reset(next.release());
    }
    const std::string strName = strPath.substr(nStart);
    struct stat now;
    if (strName.empty() || fstatat(folder.get(), strName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, strName.empty() ? EINVAL : errno, "[%s] cannot be examined", strPath.c_str());
    const struct stat& seen = item.GetStatData();
    if (!S_ISREG(now.st_mode) || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino || now.st_size != seen.st_size ||
        now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec)
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] changed since the scan; it is kept", strPath.c_str());
    if (unlinkat(folder.get(), strName.c_str(), 0) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", strPath.c_str());
    return CZuError::Success();
}
