/*
 * Formats the backup phase's figures as journal lines and keeps running totals of the files and
 * bytes that were accepted. The setters go through Record; those that carry progress also change
 * the atomic totals, but only after Record has answered true. updateInfo then passes the totals to
 * one observer shared by all clients of the process and guarded by its own lock.
 */
#include "Platform/JobManager/QDBkpJobClient.h"

#include <mutex>

#include "Platform/JobManager/CJobJournal.h"

namespace
{
// Guards the function object returned by Observer(); hold it for reading as well as for replacing.
std::mutex g_observerLock;
QDBkpJobClient::ProgressObserver& Observer()
{
    // Built on first use, so an observer can be set during static initialisation too.
    static QDBkpJobClient::ProgressObserver observer;
    return observer;
}
}  // namespace

void QDBkpJobClient::SetProgressObserver(ProgressObserver observer)
{
    std::lock_guard<std::mutex> lock(g_observerLock);
    Observer() = std::move(observer);
}

QDBkpJobClient::QDBkpJobClient(int64_t jobId) : QDJobClient(jobId) {}
QDBkpJobClient::~QDBkpJobClient() {}

bool QDBkpJobClient::setReferenceTime(uint64_t unixSeconds)
{
    return Record("setReferenceTime", std::to_string(unixSeconds));
}
bool QDBkpJobClient::setNumStreams(int streams) { return Record("setNumStreams", std::to_string(streams)); }
bool QDBkpJobClient::updateInfo(bool flag, bool*)
{
    const bool bAccepted = Record("updateInfo", flag ? "1" : "0");
    ProgressObserver observer;
    {
        // The observer is copied under the lock and called after its release. Called under the
        // lock, an observer that itself used SetProgressObserver would deadlock. A copy already
        // taken may still run after the observer has been removed.
        std::lock_guard<std::mutex> lock(g_observerLock);
        observer = Observer();
    }
    // Runs whether or not the update was accepted; the totals hold accepted figures only.
    if (observer)
        observer(m_llFiles.load(), m_llBytes.load());
    return bAccepted;
}
bool QDBkpJobClient::complete(int status, int statusFor, int reserved, QDPendingCause cause)
{
    return Record("complete", std::to_string(status) + " " + std::to_string(statusFor) + " " +
                                  std::to_string(reserved) + " " + CJobJournal::Hex(cause));
}
bool QDBkpJobClient::concatPhaseParams(const char* text, int action)
{
    return Record("concatPhaseParams", CJobJournal::Quote(text ? text : "") + " " + std::to_string(action));
}
bool QDBkpJobClient::addScanFileFailures(int64_t count)
{
    return Record("addScanFileFailures", std::to_string(count));
}
bool QDBkpJobClient::addScanFolderFailures(int64_t count)
{
    return Record("addScanFolderFailures", std::to_string(count));
}
bool QDBkpJobClient::setUncompBytesToXfer(int64_t bytes)
{
    return Record("setUncompBytesToXfer", std::to_string(bytes));
}
bool QDBkpJobClient::setUnCompBytesSoFar(int64_t bytes)
{
    // Replaces the byte total, while setUnCompBytesToAdd increases it: 100 here followed by 50
    // there gives 150. A refused call leaves the total as it was.
    const bool bAccepted = Record("setUnCompBytesSoFar", std::to_string(bytes));
    if (bAccepted)
        m_llBytes.store(bytes);
    return bAccepted;
}
bool QDBkpJobClient::setUnCompBytesToAdd(int64_t bytes)
{
    const bool bAccepted = Record("setUnCompBytesToAdd", std::to_string(bytes));
    if (bAccepted)
        m_llBytes.fetch_add(bytes);
    return bAccepted;
}
bool QDBkpJobClient::setFilesSoFar(int64_t files)
{
    const bool bAccepted = Record("setFilesSoFar", std::to_string(files));
    if (bAccepted)
        m_llFiles.store(files);
    return bAccepted;
}
bool QDBkpJobClient::addFilesIndexed(int64_t files)
{
    const bool bAccepted = Record("addFilesIndexed", std::to_string(files));
    if (bAccepted)
        m_llFiles.fetch_add(files);
    return bAccepted;
}
bool QDBkpJobClient::addContentIdxFileFailures(int64_t count)
{
    return Record("addContentIdxFileFailures", std::to_string(count));
}
bool QDBkpJobClient::addStubSize(int64_t bytes) { return Record("addStubSize", std::to_string(bytes)); }
bool QDBkpJobClient::setWebFoldersForSync(const std::string& folders)
{
    return Record("setWebFoldersForSync", CJobJournal::Quote(folders));
}

int QDBkpJobClient::setWebFoldersForSync(const std::vector<uint64_t>& folderIds)
{
    // The ids 7 and 9 become "7,9"; an empty list becomes an empty text, which is still journaled.
    std::string text;
    for (uint64_t id : folderIds)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return setWebFoldersForSync(text) ? 1 : 0;
}
