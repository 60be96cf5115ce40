/*
 * Hands out new, empty results files in a folder that belongs to one job. GetFolder derives the
 * folder from the job id alone; openRaw makes sure it exists and then claims the lowest free
 * number, so the file system, not a counter in the object, records what has been given out.
 */
#include "Platform/Services/StoreResults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

StoreResults::StoreResults(uint32_t realmsetId, int64_t jobId, bool bReadOnly)
    : m_realmsetId(realmsetId), m_jobId(jobId), m_bReadOnly(bReadOnly)
{
}

StoreResults::~StoreResults() {}

std::string StoreResults::GetFolder() const
{
    return CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string((long long)m_jobId);
}

int StoreResults::openRaw(int kind, std::string& path)
{
    if (kind != kBackupResults || m_bReadOnly)
        return EINVAL;
    const std::string folder = GetFolder();
    CZuError error = CAgentHome::EnsureFolder(folder);
    if (error.IsError())
    {
        LOG(-1, "Results folder [%s] unusable: %s", folder.c_str(), error.AsString().c_str());
        // The system's own answer where it gave one (a full disk is not a refusal).
        const int answer = FXErrorUtil::GetAnswer(error);
        path = folder;
        return answer ? answer : EACCES;
    }
    // The first free number; O_EXCL makes the name this caller's alone.
    for (unsigned n = 1; n < 100000; ++n)
    {
        const std::string candidate = folder + "/backup_" + std::to_string((long long)m_jobId) + "_" + std::to_string(n) + ".log";
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd >= 0)
        {
            // Closed at once: the caller gets just the name, and the empty file left behind keeps
            // the number taken.
            close(fd);
            path = candidate;
            return 0;
        }
        // Saved before the string assignment below, which may change errno.
        const int err = errno;
        if (err != EEXIST)
        {
            path = candidate;
            return err;
        }
    }
    path = folder;
    return EEXIST;
}

int StoreResults::cleanUp(const char*) { return 0; }
