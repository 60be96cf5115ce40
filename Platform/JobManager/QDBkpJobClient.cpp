#include "Platform/JobManager/QDBkpJobClient.h"

#include "Platform/JobManager/CJobJournal.h"

QDBkpJobClient::QDBkpJobClient(int64_t jobId) : QDJobClient(jobId) {}
QDBkpJobClient::~QDBkpJobClient() {}

bool QDBkpJobClient::setReferenceTime(uint64_t unixSeconds)
{
    return Record("setReferenceTime", std::to_string(unixSeconds));
}
bool QDBkpJobClient::setNumStreams(int streams) { return Record("setNumStreams", std::to_string(streams)); }
bool QDBkpJobClient::updateInfo(bool flag, bool*) { return Record("updateInfo", flag ? "1" : "0"); }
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
    return Record("setUnCompBytesSoFar", std::to_string(bytes));
}
bool QDBkpJobClient::setUnCompBytesToAdd(int64_t bytes)
{
    return Record("setUnCompBytesToAdd", std::to_string(bytes));
}
bool QDBkpJobClient::setFilesSoFar(int64_t files) { return Record("setFilesSoFar", std::to_string(files)); }
bool QDBkpJobClient::addFilesIndexed(int64_t files) { return Record("addFilesIndexed", std::to_string(files)); }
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
    std::string text;
    for (uint64_t id : folderIds)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return setWebFoldersForSync(text) ? 1 : 0;
}
