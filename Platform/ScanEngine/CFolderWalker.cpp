/*
 * Takes folder tasks from the unit's queue and walks each tree depth first with an explicit stack
 * of frames instead of recursion. The current path, the pending sub-folders and their names lie in
 * buffers shared by all levels; each frame remembers the sizes that belong to it, so leaving a
 * level is a matter of cutting the buffers back. Folders are opened relative to their parent's
 * descriptor and compared with the device and inode seen earlier, so one that was replaced
 * meanwhile is reported and not walked. Descriptors of upper levels may be closed at any time and
 * are opened again when needed.
 */
#include "Platform/ScanEngine/CFolderWalker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CLinkRulePath.h"
#include "Platform/ScanEngine/CScanErrorAction.h"
#include "Platform/ScanEngine/CStatusBatch.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Platform/ScanEngine/CWalkProgress.h"

namespace
{
const size_t kListBufferSize = 128 * 1024;
// O_NOFOLLOW and O_DIRECTORY make the open fail when a link or a file has taken the folder's name
// since it was listed.
const int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}

CFolderWalker::CFolderWalker(CWalkContext& context)
    : m_context(context), m_bHandlerFailed(false), m_bMapped(false), m_buffer(kListBufferSize), m_nOpen(0),
      m_nSinceCheck(0), m_nSinceHandOff(0), m_ullItems(0), m_ullFolders(0), m_ullFailures(0), m_ullStopped(0),
      m_ullFiltered(0), m_ullConsumerErrors(0), m_ullTooLong(0)
{
    m_context.queue.AddThread();
}

CFolderWalker::~CFolderWalker() {}

// Each popped task ends with Finished, also when the unit has stopped or there is no handler; the
// queue is then emptied without walking.
void CFolderWalker::Run()
{
    CFolderTask task;
    while (m_context.queue.Pop(task))
    {
        if (!m_context.IsStopped() && EnsureHandler())
        {
            if (task.kind == CFolderTask::eRoot)
            {
                WalkRoot(task);
            }
            else
            {
                StartTree(task);
                if (task.kind == CFolderTask::eFolder)
                {
                    ListTop();
                }
                else
                {
                    // Entries of a folder another thread lists: read them, then walk their sub-folders.
                    m_entries.clear();
                    // Each record is a type byte, the raw inode number, the name and a NUL. With
                    // an 8-byte ino_t, "abc" takes 1 + 8 + 3 + 1 = 13 bytes.
                    for (size_t at = 0; at < task.strEntries.size();)
                    {
                        Entry entry;
                        entry.type = static_cast<unsigned char>(task.strEntries[at]);
                        // Copied bytewise because the number may lie at an unaligned address.
                        memcpy(&entry.ino, task.strEntries.data() + at + 1, sizeof(entry.ino));
                        // Points into the task's string, which therefore must stay unchanged until
                        // the walk of this task is over.
                        entry.name = task.strEntries.data() + at + 1 + sizeof(entry.ino);
                        entry.length = strlen(entry.name);
                        at += 1 + sizeof(entry.ino) + entry.length + 1;
                        m_entries.push_back(entry);
                    }
                    ReadEntries(m_entries, 0);
                }
                WalkFrames();
            }
        }
        // Descriptor and entries are released before the task is counted as finished.
        task.fd.reset();
        task.strEntries.clear();
        m_context.queue.Finished();
    }
    // Adds the remainder that was not yet shown as progress when the work ran out.
    CWalkProgress::Add(m_nUnshownItems, m_ullUnshownBytes);
    m_nUnshownItems = 0;
    m_ullUnshownBytes = 0;
    CWorkUnit::Statistics& stats = m_context.ptrUnit->GetStatistics();
    // Relaxed order is enough for plain sums: no other data is published through these counters.
    stats.items.fetch_add(m_ullItems, std::memory_order_relaxed);
    stats.folders.fetch_add(m_ullFolders, std::memory_order_relaxed);
    stats.failures.fetch_add(m_ullFailures, std::memory_order_relaxed);
    stats.stopped.fetch_add(m_ullStopped, std::memory_order_relaxed);
    stats.filtered.fetch_add(m_ullFiltered, std::memory_order_relaxed);
    stats.consumerErrors.fetch_add(m_ullConsumerErrors, std::memory_order_relaxed);
    stats.tooLong.fetch_add(m_ullTooLong, std::memory_order_relaxed);
}

// Gets the output handler at the thread's first task and keeps it. A failure is remembered, so
// later tasks neither ask again nor report the same error twice. An abort is not remembered as a
// failure; it stops the pass.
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
    // A thread whose check of the user's read access would pass every file walks nothing.
    CZuError error = m_context.pUserRead ? m_context.pUserRead->CheckThread() : CZuError::Success();
    if (error.IsError())
    {
        error.Push(FXLOC, "Work unit [%s] is not walked", m_context.ptrUnit->GetName().c_str());
    }
    else
    {
        error = m_context.ptrCallback->GetOutputHandler(m_context.strVolume, m_ptrHandler);
        // Success without a handler counts as a failure, so the walk can rely on m_ptrHandler.
        if (!error.IsError() && !m_ptrHandler)
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No output handler for volume [%s]", m_context.strVolume.c_str());
        if (error.IsError())
            error.Push(FXLOC, "GetOutputHandler failed for volume [%s]", m_context.strVolume.c_str());
    }
    if (error.IsError())
    {
        // The call may have set a handler and still failed; left in place, it would pass the first
        // test at the next task.
        m_ptrHandler.reset();
        m_bHandlerFailed = true;
        LOG(-1, "%s", error.AsString().c_str());
        // The answer decides how far the failure reaches: the whole pass stops, or only this unit.
        CScanErrorAction action = CScanErrorAction::Ask(*m_context.ptrCallback, m_context.pEngine, error);
        m_context.ptrUnit->SetScanError(error);
        if (action.step == CScanErrorAction::eStopPass)
            m_context.StopPass();
        else
            m_context.StopUnit();
        return false;
    }
    return true;
}

// An inode number is unique only within its device, so both are compared. A failed fstat counts as
// a different folder.
bool CFolderWalker::IsSameFolder(int fd, dev_t dev, ino_t ino)
{
    struct stat opened;
    return fstat(fd, &opened) == 0 && opened.st_dev == dev && opened.st_ino == ino;
}

// On failure the descriptor is invalid and errno holds the reason, which callers must read before
// another call changes it.
auto_handle CFolderWalker::OpenChildFolder(int parentFd, const char* name, dev_t dev, ino_t ino)
{
    auto_handle fd(openat(parentFd, name, kOpenFolderFlags));
    if (fd.is_valid() && !IsSameFolder(fd.get(), dev, ino))
    {
        // Closed before errno is set, since closing may overwrite it.
        fd.reset();
        errno = ENOENT;  // another folder (or a mount) took its place since it was listed
    }
    return fd;
}

// Cuts the path back to the parent, then adds the name: "/a/b" with parentLength 2 and name "c"
// becomes "/a/c". Under the root no second slash is added, so the result is "/c". parentLength
// must not exceed the path's length, or resize would pad it with NUL bytes.
void CFolderWalker::AppendChild(std::string& path, size_t parentLength, const char* name, size_t length)
{
    path.resize(parentLength);
    if (!(parentLength == 1 && path[0] == '/'))
        path.push_back('/');
    path.append(name, length);
}

// "/a/b" gives 3. "/" and a path without a slash give 0, so the whole text is the name.
size_t CFolderWalker::NameOffsetOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return (path.size() <= 1 || slash == std::string::npos) ? 0 : slash + 1;
}

void CFolderWalker::SetPath(size_t localLength, size_t sourceLength, const char* name, size_t length)
{
    AppendChild(m_local, localLength, name, length);
    if (m_bMapped)
        AppendChild(m_source, sourceLength, name, length);
}

bool CFolderWalker::IsPathTooLong() const
{
    // Without mapping m_source is empty and its test never holds.
    return m_local.size() > CWalkContext::kMaxPathLength || m_source.size() > CWalkContext::kMaxPathLength;
}

void CFolderWalker::ReportTooLong(const struct stat& status, uint64_t parentId)
{
    // Built once and shared by all walker threads; C++ makes the initialization of a local static
    // thread-safe.
    static const std::string text = "Path longer than " + std::to_string(CWalkContext::kMaxPathLength) + " bytes";
    ++m_ullTooLong;
    ReportFailure(ENAMETOOLONG, text.c_str(), 0, &status, parentId);
}

CZuError CFolderWalker::ContentPathError(int errNo, const std::string& path)
{
    if (errNo == ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errNo, "Content path [%s] does not exist", path.c_str())
            .Advise(EAdvice::eContentPath, {path});
    return FXErrorUtil::ErrorErrNo(FXLOC, errNo, "Cannot read content path [%s]", path.c_str()).Advise(EAdvice::eContentPath, {path});
}

// Handles a content path itself: reach it, check it, deliver it, and only then open and walk it if
// it is a folder. Every early return has already reported its failure, except where the delivery
// answered that nothing below is wanted.
void CFolderWalker::WalkRoot(CFolderTask& task)
{
    m_local = task.strLocal;
    m_source = task.strSource;
    m_bMapped = !m_source.empty();
    // The root is read and opened relative to the folder that holds it, reached without taking a
    // link on the way that leads to another owner's files (a path of any length works), and, where
    // a followed link holds the walk to a user, as that user passes the folders on the way.
    const CLinkChain& chain = m_context.chain;
    const bool bChained = chain.bLinkTarget || chain.IsBound();
    CLinkOwnerAccess::SOpened opened;
    CLinkOwnerRule::SRefusal refusal;
    CLinkRulePath::SWay way;
    int err = CLinkOwnerAccess::Open(chain.owner, m_local, opened, refusal, way);
    const auto_handle& parent = opened.folder;
    const std::string& name = opened.strName;
    const struct stat& status = opened.status;
    // Has to come before the general error branch, which would also set the unit's scan error;
    // here only a failure line is written.
    if (err == EACCES && refusal.strLink.empty() && chain.IsBound())
    {
        // The user the walk is held to cannot pass a folder on the way.
        ReportFailure(err, "Symbolic link target is not reached by the user the link holds the walk to", 0, nullptr,
                      task.ullParentId, 0, 0, CLinkOwnerRule::UnreadableBelowText(chain.owner, chain.strLink, m_local));
        return;
    }
    if (err != 0)
    {
        // Not scanned, and listed with the failures in the rule's words: the job goes on, as
        // with an item it cannot read.
        if (!refusal.strLink.empty())
        {
            ReportFailure(err, "Content path is reached through a symbolic link that is not followed", 0, nullptr,
                          task.ullParentId, 0, 0, refusal.Text());
            return;
        }
        ReportFailure(err, "Cannot read content path", 0, nullptr, task.ullParentId);
        // A content path that cannot be reached is both listed as a failure and kept as the unit's
        // scan error, unlike a link that is not followed.
        m_context.ptrUnit->SetScanError(ContentPathError(err, m_local));
        return;
    }
    if (IsPathTooLong())
    {
        ReportTooLong(status, task.ullParentId);
        return;
    }
    if (bChained && !AdmitChainedRoot(opened, way, task.ullParentId))
        return;
    // Only regular files are asked about here; folders and other types pass on to the delivery.
    if (m_context.pUserRead && S_ISREG(status.st_mode))
    {
        const int refused = m_context.pUserRead->Check(parent.get(), name.c_str());
        if (refused != 0)
        {
            ReportFailure(refused, "The scan's user may not read content file", S_IFREG, &status, task.ullParentId);
            return;
        }
    }
    bool isFolder = S_ISDIR(status.st_mode);
    // Delivered before it is opened, so the folder's own item comes first even if the open then
    // fails.
    EDelivery delivery = Deliver(status, NameOffsetOf(m_local), task.ullParentId, isFolder);
    if (!isFolder)
    {
        if (m_context.ptrCallback)
            m_context.ptrCallback->OnWalkRootEntry(parent.get(), name.c_str(), status, chain.owner);
        return;
    }
    // A filtered folder with possible exceptions below it is not eSkip and is still walked.
    if (delivery == eSkip)
        return;
    auto_handle fd(openat(parent.get(), name.c_str(), kOpenFolderFlags));
    // The name may lead to another folder than the one whose status was delivered, so the
    // descriptor is compared with that status.
    if (!fd.is_valid() || !IsSameFolder(fd.get(), status.st_dev, status.st_ino))
    {
        // With an invalid descriptor IsSameFolder was not called, so errno is still the one openat
        // left. A valid but different folder has no system error, and ENOENT stands for it.
        err = fd.is_valid() ? ENOENT : errno;
        ReportFailure(err, fd.is_valid() ? "Folder changed while scanning" : "Cannot open folder", S_IFDIR, &status,
                      task.ullParentId);
        return;
    }
    // Asked again of the descriptor, since that is what will be read.
    if (bChained && !AdmitWalkedRoot(fd.get(), task.ullParentId))
        return;
    if (m_context.ptrCallback)
        m_context.ptrCallback->OnWalkRootOpened(fd.get(), chain.owner);
    // StartTree takes the descriptor out of the task, so the callback above has to see it first.
    task.fd = std::move(fd);
    task.dev = status.st_dev;
    task.ino = status.st_ino;
    StartTree(task);
    ListTop();
    WalkFrames();
}

// Resets all state of the previous task. The paths must be set and the count zeroed before
// PushFrame, which reads their lengths and counts the descriptor.
void CFolderWalker::StartTree(CFolderTask& task)
{
    m_local = task.strLocal;
    m_source = task.strSource;
    m_bMapped = !m_source.empty();
    m_frames.clear();
    m_children.clear();
    m_names.clear();
    m_nOpen = 0;
    PushFrame(std::move(task.fd), task.dev, task.ino, NameOffsetOf(m_local), task.ullParentId);
}

// Each turn either leaves the top folder, when it has no sub-folder left, or enters its next one
// and lists it, which makes that one the top. Failures are reported and the walk goes on with the
// next sub-folder.
void CFolderWalker::WalkFrames()
{
    while (!m_frames.empty())
    {
        if (m_context.IsStopped())
            break;
        // Gives away folders until no thread waits or none is left to give; the top frame is
        // looked at only afterwards, as its range may have changed.
        if (m_context.queue.WantsWork())
            while (DonateFolder() && m_context.queue.WantsWork())
            {
            }
        size_t top = m_frames.size() - 1;
        if (m_frames[top].childNext >= m_frames[top].childEnd)
        {
            // Needs the descriptor of the folder being left, so it comes before PopFrame closes
            // it.
            ReopenParent(top);
            PopFrame();
            continue;
        }
        // Advanced before the open, so a sub-folder that fails is passed over and not tried again.
        Child child = m_children[m_frames[top].childNext++];
        bool last = m_frames[top].childNext >= m_frames[top].childEnd;
        int parentFd = EnsureOpen(top);
        if (parentFd < 0)
        {
            // Without the parent none of its other sub-folders can be opened; the range is ended
            // so that the next turn pops the frame.
            m_frames[top].childNext = m_frames[top].childEnd;
            continue;
        }
        Frame& parent = m_frames[top];
        const char* name = m_names.data() + child.nameOffset;
        SetPath(parent.localLength, parent.sourceLength, name, child.nameLength);
        auto_handle childFd = OpenChildFolder(parentFd, name, child.dev, child.ino);
        // Saved at once, because closing the parent below may change errno.
        int err = errno;
        // Copied because PushFrame may move m_frames and leave the reference dangling.
        ino_t parentIno = parent.ino;
        // Level 0 stays open as the anchor from which EnsureOpen can reach every deeper level.
        if (last && top != 0)
            CloseFrame(parent);  // no further sub-folder needs it
        if (!childFd.is_valid())
        {
            ReportFailure(err, err == ENOENT ? "Folder changed while scanning" : "Cannot open folder", S_IFDIR,
                          nullptr, parentIno, child.dev, child.ino);
            continue;
        }
        // The name is the end of the path: for "/a/bc" and a length of 2 it starts at 3.
        PushFrame(std::move(childFd), child.dev, child.ino, m_local.size() - child.nameLength, parentIno);
        EnforceBudget();
        ListTop();
    }
    // Frames are left here only after a stop; popping them closes their descriptors and keeps
    // m_nOpen right.
    while (!m_frames.empty())
        PopFrame();
}

// The path buffers must already hold this folder's path, as their lengths are stored as the
// frame's own. An invalid descriptor is allowed and not counted.
void CFolderWalker::PushFrame(auto_handle fd, dev_t dev, ino_t ino, size_t nameOffset, uint64_t parentId)
{
    Frame frame;
    if (fd.is_valid())
        ++m_nOpen;
    frame.fd = std::move(fd);
    frame.dev = dev;
    frame.ino = ino;
    frame.parentId = parentId;
    frame.localLength = m_local.size();
    frame.sourceLength = m_source.size();
    frame.nameOffset = nameOffset;
    // An empty range at the end of m_children: a folder that gets no sub-folders is done at once.
    frame.childBegin = frame.childNext = frame.childEnd = m_children.size();
    frame.namesMark = m_names.size();
    m_frames.push_back(std::move(frame));
}

// Every close of a frame's descriptor must go through here, or m_nOpen drifts from what is open.
// Calling it for a closed frame does nothing.
void CFolderWalker::CloseFrame(Frame& frame)
{
    if (frame.fd.is_valid())
    {
        frame.fd.reset();
        --m_nOpen;
    }
}

// Works only for the top frame: everything past childBegin and namesMark belongs to it, so cutting
// there leaves the levels above untouched.
void CFolderWalker::PopFrame()
{
    Frame& frame = m_frames.back();
    CloseFrame(frame);
    m_children.resize(frame.childBegin);
    m_names.resize(frame.namesMark);
    m_frames.pop_back();
}

void CFolderWalker::ReopenParent(size_t index)
{
    // From below, one call a level: a walk down from the nearest open ancestor would cost a call
    // per level above each time, the square of the depth over a deep branch with a sub-folder at
    // each level. The levels between are done (each was closed when its last sub-folder was
    // entered) and are passed once.
    if (!m_frames[index].fd.is_valid())
        return;
    // Leaving level 5 with 4 and 3 done and sub-folders left at 2 gives needed = 3; the loop below
    // then opens ".." for levels 5, 4 and 3 and arrives at level 2.
    size_t needed = index;  // the level the walk goes on with is needed - 1
    while (needed > 0 && m_frames[needed - 1].childNext >= m_frames[needed - 1].childEnd)
        --needed;
    // Either nothing above has work left or the level is open already.
    if (needed == 0 || m_frames[needed - 1].fd.is_valid())
        return;
    Frame& target = m_frames[needed - 1];
    auto_handle fd;
    int from = m_frames[index].fd.get();
    for (size_t level = index; level >= needed; --level)
    {
        auto_handle up(openat(from, "..", kOpenFolderFlags));
        if (!up.is_valid())
            return;
        // The folder stepped from is closed only now, after ".." was opened through it.
        fd = std::move(up);
        from = fd.get();
    }
    if (!IsSameFolder(fd.get(), target.dev, target.ino))
        return;  // moved meanwhile: EnsureOpen opens it from an open ancestor, or reports it
    target.fd = std::move(fd);
    ++m_nOpen;  // and the one left is closed next: the budget holds
}

// With a budget of 3 and five open frames, levels 1 and 2 are closed and 0, 3 and 4 stay. With one
// or two frames nothing can be closed, even when the budget is exceeded.
void CFolderWalker::EnforceBudget()
{
    // Close the shallowest open levels (never the task's own folder, never the deepest).
    for (size_t i = 1; m_nOpen > m_context.nDescriptorBudget && i + 1 < m_frames.size(); ++i)
        CloseFrame(m_frames[i]);
}

// Answers the level's descriptor, opening it again if it was closed, or -1 after reporting the
// failure. The frame keeps ownership, so callers must not close it.
int CFolderWalker::EnsureOpen(size_t index)
{
    if (m_frames[index].fd.is_valid())
        return m_frames[index].fd.get();
    // Looks upward for the nearest open level; if even level 0 is closed, the result is EBADF.
    size_t anchor = index;
    while (anchor > 0 && !m_frames[anchor].fd.is_valid())
        --anchor;
    int err = m_frames[anchor].fd.is_valid() ? 0 : EBADF;
    auto_handle fd;
    int parentFd = m_frames[anchor].fd.get();
    // With the anchor at 1 and index 4, levels 2, 3 and 4 are opened in turn and only 4 is kept.
    for (size_t i = anchor + 1; parentFd >= 0 && i <= index; ++i)
    {
        const Frame& frame = m_frames[i];
        // Names of upper levels are cut out of m_local, which still begins with the path of this
        // branch.
        std::string name = m_local.substr(frame.nameOffset, frame.localLength - frame.nameOffset);
        // The assignment closes the level above only after its child was opened through it.
        fd = OpenChildFolder(parentFd, name.c_str(), frame.dev, frame.ino);
        err = errno;
        parentFd = fd.get();
    }
    if (parentFd < 0)
    {
        // The buffers may still hold the path of a deeper folder; cut back, the failure names the
        // one that could not be reopened.
        m_local.resize(m_frames[index].localLength);
        if (m_bMapped)
            m_source.resize(m_frames[index].sourceLength);
        ReportFailure(err, "Cannot reopen folder", S_IFDIR, nullptr, 0);
        return -1;
    }
    m_frames[index].fd = std::move(fd);
    ++m_nOpen;
    // WalkFrames asks for the top frame, which the budget never closes, so the descriptor returned
    // is still open.
    EnforceBudget();
    return m_frames[index].fd.get();
}
