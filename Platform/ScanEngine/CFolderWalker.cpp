#include "Platform/ScanEngine/CFolderWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CScanEngine.h"

namespace
{
const size_t kListBufferSize = 128 * 1024;
const uint32_t kStopCheckInterval = 256;
const int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct LinuxDirent64
{
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

uint32_t ModeOfDirentType(unsigned char type)
{
    switch (type)
    {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
    }
}

bool IsStopResult(const CZuError& error)
{
    return FXErrorUtil::IsErrNo(error, ENAMETOOLONG) || FXErrorUtil::GetNumber(error) == 20001;
}
}

CFolderWalker::CFolderWalker(CWalkContext& context)
    : m_context(context), m_bHandlerFailed(false), m_bMapped(false), m_buffer(kListBufferSize), m_pItem(nullptr),
      m_nOpen(0), m_nSinceCheck(0), m_ullItems(0), m_ullFolders(0), m_ullFailures(0), m_ullStopped(0),
      m_ullFiltered(0), m_ullConsumerErrors(0)
{
}

CFolderWalker::~CFolderWalker()
{
    while (!m_frames.empty())
        PopFrame();
}

void CFolderWalker::Run()
{
    CFolderTask task;
    while (m_context.queue.Pop(task))
    {
        if (!m_context.IsStopped() && EnsureHandler())
        {
            if (task.bRoot)
            {
                WalkRoot(task);
            }
            else
            {
                m_local = task.strLocal;
                m_source = task.strSource;
                m_bMapped = !m_source.empty();
                int fd = task.fd;
                task.fd = -1;
                WalkTree(fd, task.dev, task.ino);
            }
        }
        if (task.fd >= 0)
            close(task.fd);
        task.fd = -1;
        m_context.queue.Finished();
    }
    CWorkUnit::Statistics& stats = m_context.ptrUnit->GetStatistics();
    stats.items.fetch_add(m_ullItems, std::memory_order_relaxed);
    stats.folders.fetch_add(m_ullFolders, std::memory_order_relaxed);
    stats.failures.fetch_add(m_ullFailures, std::memory_order_relaxed);
    stats.stopped.fetch_add(m_ullStopped, std::memory_order_relaxed);
    stats.filtered.fetch_add(m_ullFiltered, std::memory_order_relaxed);
    stats.consumerErrors.fetch_add(m_ullConsumerErrors, std::memory_order_relaxed);
}

bool CFolderWalker::EnsureHandler()
{
    if (m_ptrHandler)
        return true;
    if (m_bHandlerFailed)
        return false;
    if (m_context.ptrCallback->IsAborted())
    {
        m_context.StopPass();
        return false;
    }
    CZuError error = m_context.ptrCallback->GetOutputHandler(m_context.strVolume, m_ptrHandler);
    if (!error.IsError() && !m_ptrHandler)
        error = FXErrorUtil::ErrorWin32(FXLOC, 995, "No output handler for volume [%s]", m_context.strVolume.c_str());
    if (error.IsError())
    {
        m_ptrHandler.reset();
        m_bHandlerFailed = true;
        error.Push(FXLOC, "GetOutputHandler failed for volume [%s]", m_context.strVolume.c_str());
        LOG(-1, "%s", error.AsString().c_str());
        bool bContinue = true, bReport = true, bAbort = false;
        m_context.ptrCallback->OnScannerError(m_context.pEngine, error, bContinue, bReport, bAbort);
        m_context.ptrUnit->SetScanError();
        if (bAbort)
            m_context.StopPass();
        else
            m_context.StopUnit();
        return false;
    }
    return true;
}

int CFolderWalker::OpenLongPath(const std::string& path)
{
    if (path.size() < PATH_MAX)
        return open(path.c_str(), kOpenFolderFlags);
    // Too long for one call: one component at a time from the root, following symbolic links in
    // the leading components as open() would, but not in the last one.
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t pos = 0;
    while (fd >= 0 && pos < path.size())
    {
        while (pos < path.size() && path[pos] == '/')
            ++pos;
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end == pos)
            break;
        std::string component = path.substr(pos, end - pos);
        bool last = path.find_first_not_of('/', end) == std::string::npos;
        int next = openat(fd, component.c_str(), last ? kOpenFolderFlags : (O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
        pos = end;
    }
    return fd;
}

int CFolderWalker::StatLongPath(const std::string& path, struct stat& status)
{
    if (path.size() < PATH_MAX)
        return lstat(path.c_str(), &status);
    size_t slash = path.rfind('/');
    int fd = OpenLongPath(path.substr(0, slash));
    if (fd < 0)
        return -1;
    int result = fstatat(fd, path.c_str() + slash + 1, &status, AT_SYMLINK_NOFOLLOW);
    int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

void CFolderWalker::WalkRoot(CFolderTask& task)
{
    m_local = task.strLocal;
    m_source = task.strSource;
    m_bMapped = !m_source.empty();
    size_t slash = m_local.rfind('/');
    size_t nameOffset = (m_local.size() <= 1 || slash == std::string::npos) ? 0 : slash + 1;

    struct stat status;
    if (StatLongPath(m_local, status) != 0)
    {
        int err = errno;
        ReportFailure(err, "Cannot read content path", 0, nullptr, task.ullParentId);
        m_context.ptrUnit->SetScanError();
        return;
    }
    bool isFolder = S_ISDIR(status.st_mode);
    EDelivery delivery = Deliver(status, nameOffset, task.ullParentId, isFolder);
    if (!isFolder || delivery == eStop)
        return;
    int fd = OpenLongPath(m_local);
    if (fd < 0)
    {
        int err = errno;
        ReportFailure(err, "Cannot open folder", S_IFDIR, &status, task.ullParentId);
        return;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
    {
        close(fd);
        ReportFailure(ENOENT, "Folder changed while scanning", S_IFDIR, &status, task.ullParentId);
        return;
    }
    WalkTree(fd, status.st_dev, status.st_ino);
}

void CFolderWalker::WalkTree(int fd, dev_t dev, ino_t ino)
{
    m_frames.clear();
    m_children.clear();
    m_names.clear();
    m_nOpen = 0;
    size_t slash = m_local.rfind('/');
    PushFrame(fd, dev, ino, slash == std::string::npos ? 0 : slash + 1);
    ListTop();
    while (!m_frames.empty())
    {
        if (m_context.IsStopped())
            break;
        if (m_context.queue.WantsWork())
            Donate();
        size_t top = m_frames.size() - 1;
        if (m_frames[top].childNext >= m_frames[top].childEnd)
        {
            PopFrame();
            continue;
        }
        Child child = m_children[m_frames[top].childNext++];
        bool last = m_frames[top].childNext >= m_frames[top].childEnd;
        int parentFd = EnsureOpen(top);
        if (parentFd < 0)
        {
            m_frames[top].childNext = m_frames[top].childEnd;
            continue;
        }
        Frame& parent = m_frames[top];
        const char* name = m_names.data() + child.nameOffset;
        SetPathToChild(parent, name, child.nameLength);
        size_t nameOffset = m_local.size() - child.nameLength;
        int childFd = openat(parentFd, name, kOpenFolderFlags);
        int err = errno;
        ino_t parentIno = parent.ino;
        if (last && top != 0)
            CloseFrame(parent);  // no further sub-folder needs it
        if (childFd < 0)
        {
            ReportFailure(err, "Cannot open folder", S_IFDIR, nullptr, parentIno);
            continue;
        }
        struct stat opened;
        if (fstat(childFd, &opened) != 0 || opened.st_dev != child.dev || opened.st_ino != child.ino)
        {
            close(childFd);
            ReportFailure(ENOENT, "Folder changed while scanning", S_IFDIR, nullptr, parentIno);
            continue;
        }
        PushFrame(childFd, child.dev, child.ino, nameOffset);
        EnforceBudget();
        ListTop();
    }
    while (!m_frames.empty())
        PopFrame();
}

size_t CFolderWalker::SeparatorFor(size_t folderLength) const
{
    return (folderLength == 1 && m_local[0] == '/') ? 0 : 1;
}

void CFolderWalker::SetPathToChild(const Frame& parent, const char* name, size_t length)
{
    m_local.resize(parent.localLength);
    if (SeparatorFor(parent.localLength))
        m_local.push_back('/');
    m_local.append(name, length);
    if (m_bMapped)
    {
        m_source.resize(parent.sourceLength);
        if (!(parent.sourceLength == 1 && m_source[0] == '/'))
            m_source.push_back('/');
        m_source.append(name, length);
    }
}

void CFolderWalker::ListTop()
{
    size_t index = m_frames.size() - 1;
    const int fd = m_frames[index].fd;
    const dev_t dev = m_frames[index].dev;
    const ino_t ino = m_frames[index].ino;
    const Frame folder = m_frames[index];
    if (m_nSinceCheck >= kStopCheckInterval && CheckStop())
        return;
    for (;;)
    {
        long count = syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
        if (count == 0)
            break;
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            int err = errno;
            m_local.resize(folder.localLength);
            if (m_bMapped)
                m_source.resize(folder.sourceLength);
            ReportFailure(err, "Cannot list folder", S_IFDIR, nullptr, 0);
            break;
        }
        for (long offset = 0; offset < count;)
        {
            const LinuxDirent64* entry = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            size_t length = strlen(name);
            SetPathToChild(folder, name, length);
            size_t nameOffset = m_local.size() - length;
            if (++m_nSinceCheck >= kStopCheckInterval && CheckStop())
                return;
            struct stat status;
            if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            {
                int err = errno;
                ReportFailure(err, "Cannot read status of", ModeOfDirentType(entry->d_type), nullptr, ino);
                continue;
            }
            bool isFolder = S_ISDIR(status.st_mode);
            if (isFolder && !m_context.setNestedRoots.empty() &&
                m_context.setNestedRoots.count(std::make_pair(status.st_dev, status.st_ino)))
                continue;  // the content root of another work unit: scanned there
            EDelivery delivery = Deliver(status, nameOffset, ino, isFolder);
            if (isFolder && delivery != eStop && MayDescend(status, dev, delivery))
            {
                Child child;
                child.nameOffset = m_names.size();
                child.nameLength = length;
                child.dev = status.st_dev;
                child.ino = status.st_ino;
                m_names.append(name, length);
                m_names.push_back('\0');
                m_children.push_back(child);
            }
        }
    }
    m_frames[index].childEnd = m_children.size();
}

CItemPtr CFolderWalker::AcquireItem()
{
    if (m_ptrItem && m_ptrItem.use_count() == 1)
    {
        // No consumer kept the last item: reuse it (and its name buffers).
        std::atomic_thread_fence(std::memory_order_acquire);
        return m_ptrItem;
    }
    std::shared_ptr<CFindFirstItem> ptrItem = std::make_shared<CFindFirstItem>();
    m_pItem = ptrItem.get();
    m_ptrItem = ptrItem;
    return m_ptrItem;
}

CFolderWalker::EDelivery CFolderWalker::Deliver(const struct stat& status, size_t nameOffset, uint64_t parentId,
                                                bool isFolder)
{
    const std::string& path = m_bMapped ? m_source : m_local;
    bool report = true;
    for (const CFilterSetPtr& ptrSet : m_context.vecFilterSets)
    {
        EFilterDecision decision = ptrSet->Evaluate(path.data(), path.size(), isFolder);
        if (decision == eFilterExclude)
        {
            ++m_ullFiltered;
            return eStop;
        }
        if (decision == eFilterExcludeDescend)
            report = false;
    }
    if (!report)
    {
        ++m_ullFiltered;
        return isFolder ? eDescendFiltered : eStop;
    }

    AcquireItem();
    m_pItem->Reuse(m_context.ptrWorkUnitBag, m_local, m_bMapped ? std::string_view(m_source) : std::string_view(),
                   nameOffset);
    m_pItem->SetStatData(status);
    m_pItem->SetParentFileId(parentId);
    CZuError error = m_ptrHandler->OnItem(m_ptrItem);
    ++m_ullItems;
    if (isFolder)
        ++m_ullFolders;
    if (!error.IsError())
        return isFolder ? eDescendTaken : eStop;
    if (IsStopResult(error))
    {
        ++m_ullStopped;
        LOG(5, "Item [%s] stopped: %s", m_local.c_str(), error.AsString(eErrorOutputText).c_str());
        return eStop;
    }
    if (++m_ullConsumerErrors <= 10)
        LOG(-1, "Consumer failed for [%s]: %s", path.c_str(), error.AsString().c_str());
    m_context.ptrUnit->SetScanError();
    return eStop;
}

bool CFolderWalker::MayEnterFolder(dev_t childDev, dev_t folderDev, bool followMounts, bool chainChecksMounts,
                                   bool chainTook)
{
    return childDev == folderDev || followMounts || (chainChecksMounts && chainTook);
}

bool CFolderWalker::MayDescend(const struct stat& status, dev_t folderDev, EDelivery delivery)
{
    if (MayEnterFolder(status.st_dev, folderDev, m_context.bFollowMounts, m_context.bChainChecksMounts,
                       delivery == eDescendTaken))
        return true;
    LOG(5, "Not walking into [%s]: another file system", m_local.c_str());
    return false;
}

void CFolderWalker::PushFrame(int fd, dev_t dev, ino_t ino, size_t nameOffset)
{
    Frame frame;
    frame.fd = fd;
    frame.dev = dev;
    frame.ino = ino;
    frame.localLength = m_local.size();
    frame.sourceLength = m_source.size();
    frame.nameOffset = nameOffset;
    frame.childBegin = frame.childNext = frame.childEnd = m_children.size();
    frame.namesMark = m_names.size();
    m_frames.push_back(frame);
    if (fd >= 0)
        ++m_nOpen;
}

void CFolderWalker::CloseFrame(Frame& frame)
{
    if (frame.fd >= 0)
    {
        close(frame.fd);
        frame.fd = -1;
        --m_nOpen;
    }
}

void CFolderWalker::PopFrame()
{
    Frame& frame = m_frames.back();
    CloseFrame(frame);
    m_children.resize(frame.childBegin);
    m_names.resize(frame.namesMark);
    m_frames.pop_back();
}

void CFolderWalker::EnforceBudget()
{
    // Close the shallowest open levels (never the task's own folder, never the deepest).
    for (size_t i = 1; m_nOpen > m_context.nDescriptorBudget && i + 1 < m_frames.size(); ++i)
        CloseFrame(m_frames[i]);
}

int CFolderWalker::EnsureOpen(size_t index)
{
    if (m_frames[index].fd >= 0)
        return m_frames[index].fd;
    size_t anchor = index;
    while (anchor > 0 && m_frames[anchor].fd < 0)
        --anchor;
    int fd = m_frames[anchor].fd;
    int err = fd < 0 ? EBADF : 0;
    for (size_t i = anchor + 1; fd >= 0 && i <= index; ++i)
    {
        const Frame& frame = m_frames[i];
        std::string name = m_local.substr(frame.nameOffset, frame.localLength - frame.nameOffset);
        int next = openat(fd, name.c_str(), kOpenFolderFlags);
        err = errno;
        if (fd != m_frames[anchor].fd)
            close(fd);
        fd = next;
        struct stat opened;
        if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_dev != frame.dev || opened.st_ino != frame.ino))
        {
            close(fd);
            fd = -1;
            err = ENOENT;
        }
    }
    if (fd < 0)
    {
        m_local.resize(m_frames[index].localLength);
        if (m_bMapped)
            m_source.resize(m_frames[index].sourceLength);
        ReportFailure(err, "Cannot reopen folder", S_IFDIR, nullptr, 0);
        return -1;
    }
    m_frames[index].fd = fd;
    ++m_nOpen;
    EnforceBudget();
    return fd;
}

void CFolderWalker::Donate()
{
    for (size_t i = 0; i < m_frames.size(); ++i)
    {
        Frame& frame = m_frames[i];
        if (frame.fd < 0 || frame.childNext >= frame.childEnd)
            continue;
        const Child child = m_children[frame.childEnd - 1];
        const char* name = m_names.data() + child.nameOffset;
        int fd = openat(frame.fd, name, kOpenFolderFlags);
        struct stat opened;
        if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != child.dev || opened.st_ino != child.ino)
        {
            // Leave it to this thread, which reports what went wrong when it gets there.
            if (fd >= 0)
                close(fd);
            return;
        }
        --frame.childEnd;
        CFolderTask task;
        task.fd = fd;
        task.dev = child.dev;
        task.ino = child.ino;
        task.ullParentId = frame.ino;
        task.strLocal.assign(m_local, 0, frame.localLength);
        if (SeparatorFor(frame.localLength))
            task.strLocal.push_back('/');
        task.strLocal.append(name, child.nameLength);
        if (m_bMapped)
        {
            task.strSource.assign(m_source, 0, frame.sourceLength);
            if (!(frame.sourceLength == 1 && m_source[0] == '/'))
                task.strSource.push_back('/');
            task.strSource.append(name, child.nameLength);
        }
        if (i != 0 && i + 1 != m_frames.size() && frame.childNext >= frame.childEnd)
            CloseFrame(frame);
        m_context.queue.Push(std::move(task));
        return;
    }
}

void CFolderWalker::ReportFailure(int errorNumber, const char* what, uint32_t typeMode, const struct stat* pStatus,
                                  uint64_t parentId)
{
    ++m_ullFailures;
    std::shared_ptr<CFindFirstItem> ptrItem = std::make_shared<CFindFirstItem>();
    size_t slash = m_local.rfind('/');
    size_t nameOffset = (m_local.size() <= 1 || slash == std::string::npos) ? 0 : slash + 1;
    ptrItem->Reuse(m_context.ptrWorkUnitBag, m_local, m_bMapped ? std::string_view(m_source) : std::string_view(),
                   nameOffset);
    if (pStatus)
        ptrItem->SetStatData(*pStatus);
    else
        ptrItem->SetFileType(typeMode);
    ptrItem->SetParentFileId(parentId);
    ptrItem->SetErrorCode(errorNumber);

    CZuError error = FXErrorUtil::ErrorErrNo(FXLOC, errorNumber, "%s [%s]", what, ptrItem->GetSourceFullyQualifiedItemName().c_str());
    LOG(3, "%s", error.AsString().c_str());
    bool bContinue = true, bReport = true, bAbort = false;
    m_context.ptrCallback->OnScannerError(m_context.pEngine, error, bContinue, bReport, bAbort);
    if (bReport)
    {
        if (m_context.ptrFailureConsumer)
        {
            CZuError result = m_context.ptrFailureConsumer->Process(ptrItem);
            if (result.IsError())
                LOG(-1, "Failure consumer failed for [%s]: %s", ptrItem->GetSourceFullyQualifiedItemName().c_str(),
                    result.AsString().c_str());
        }
        else
        {
            LOG(0, "Scan failure without failure consumer: %s", error.AsString().c_str());
        }
    }
    if (bAbort)
        m_context.StopPass();
    else if (!bContinue)
        m_context.StopUnit();
}

bool CFolderWalker::CheckStop()
{
    m_nSinceCheck = 0;
    if (m_context.IsStopped())
        return true;
    if (m_context.ptrCallback->IsAborted())
    {
        LOG(1, "Scan aborted while walking [%s]", m_local.c_str());
        m_context.StopPass();
        return true;
    }
    return false;
}
