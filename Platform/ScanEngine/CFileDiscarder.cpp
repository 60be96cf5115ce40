#include "Platform/ScanEngine/CFileDiscarder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <vector>

#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"

namespace
{
const char* const kDiscardInfix = ".discard.";
}  // namespace

CFileDiscarder& CFileDiscarder::Instance()
{
    // Never destroyed: the host drains it before the process ends, and no destructor of a static
    // object may wait for its thread.
    static CFileDiscarder* s_pDiscarder = new CFileDiscarder();
    return *s_pDiscarder;
}

CZuError CFileDiscarder::Discard(const std::string& strPath)
{
    CRootFileAccess rootAccess;
    std::string strFolder, strName;
    CZuError error = FXPath::SplitParentPath(strPath, strFolder, strName);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!strFolder.empty())
        SweepOnce(strFolder);
    struct stat status;
    if (::lstat(strPath.c_str(), &status) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "lstat(%s) failed", strPath.c_str());
    }
    if (S_ISREG(status.st_mode) && status.st_size >= kBackgroundFrom && !strFolder.empty() && !strName.empty())
    {
        // A hidden name of our own beside it (created exclusively), then the file moved over it.
        std::string strHidden = strFolder + "/." + strName + kDiscardInfix + "XXXXXX";
        std::vector<char> name(strHidden.begin(), strHidden.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
        {
            ::close(fd);
            strHidden.assign(name.data());
            if (::rename(strPath.c_str(), strHidden.c_str()) == 0)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_queue.push_back(strHidden);
                StartLocked();
                return CZuError::Success();
            }
            ::unlink(strHidden.c_str());
        }
    }
    if (::unlink(strPath.c_str()) != 0 && errno != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", strPath.c_str());
    return CZuError::Success();
}

CZuError CFileDiscarder::DiscardMatching(const std::string& strFolder, const std::string& strPattern)
{
    CRootFileAccess rootAccess;
    // Swept even when nothing matches: a process killed after its renames left no name to match.
    if (!strFolder.empty())
        SweepOnce(strFolder);
    std::list<std::string> listPaths;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strPattern, listPaths);
    if (error.IsError())
        return error.Push(FXLOC);
    CZuError first;
    for (const std::string& strPath : listPaths)
    {
        CZuError one = Discard(strPath);
        if (one.IsError() && !first.IsError())
            first = one;
    }
    return first;
}

void CFileDiscarder::SweepOnce(const std::string& strFolder)
{
    CRootFileAccess rootAccess;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_setSwept.insert(strFolder).second)
            return;
    }
    // Listed outside the lock. Our own hidden names may be among them: they are queued already
    // and removed twice at worst (a missing file is no error).
    std::list<std::string> listHidden;
    if (FXFile::GetMatchingFiles(strFolder, std::string(".*") + kDiscardInfix + "*", listHidden).IsError())
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_setSwept.erase(strFolder);
        return;
    }
    // Files and links only (a link is unlinked, never followed); never a folder.
    std::vector<std::string> vecStale;
    for (const std::string& strHidden : listHidden)
    {
        struct stat status;
        if (::lstat(strHidden.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            vecStale.push_back(strHidden);
    }
    if (vecStale.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.insert(m_queue.end(), vecStale.begin(), vecStale.end());
    StartLocked();
}

void CFileDiscarder::StartLocked()
{
    if (m_bWorking)
        return;
    // The worker of an earlier batch has finished its queue; it is joined before a new one starts.
    // It only unlinks names already taken away from their files, and has logged what it threw.
    if (m_ptrWorker)
        FXErrorUtil::Ignore(m_ptrWorker->Join(), FXLOC, "the names it unlinks are gone from their folders already");
    m_bWorking = true;
    m_ptrWorker.reset(new CScanThreads::CBackground([this]() { Work(); }));
    if (!m_ptrWorker->IsStarted())
    {
        // No thread: the files are removed here.
        m_bWorking = false;
        for (const std::string& strPath : m_queue)
            ::unlink(strPath.c_str());
        m_queue.clear();
    }
}

void CFileDiscarder::Work()
{
    for (;;)
    {
        std::string strPath;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty())
            {
                m_bWorking = false;
                return;
            }
            strPath = m_queue.front();
            m_queue.pop_front();
        }
        // The job's own files: root's, also while the scan runs as a user.
        CRootFileAccess rootAccess;
        ::unlink(strPath.c_str());
    }
}

void CFileDiscarder::Drain()
{
    std::unique_ptr<CScanThreads::CBackground> ptrWorker;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ptrWorker = std::move(m_ptrWorker);
    }
    if (ptrWorker)
        FXErrorUtil::Ignore(ptrWorker->Join(), FXLOC, "the names it unlinks are gone from their folders already");
}
