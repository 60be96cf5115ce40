/*
 * Lists folder trees on a helper thread so that their listings are already in the kernel's cache
 * when the walker asks for them; the names found serve only to find the next sub-folders. Start
 * launches Run, which takes the roots one by one through ReadTree and ReadFolder. MayRead admits
 * each folder by comparing the helper's count with the one Listed advances. Those counts and the
 * stop, waiting and done flags share one lock and one condition variable, through which Stop also
 * ends the helper before joining it.
 */
#include "Platform/ScanEngine/CFolderReadAhead.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/LinuxDirent64.h"

namespace
{
const size_t kListBufferSize = 64 * 1024;
// With O_NOFOLLOW and O_DIRECTORY the open fails if the name is a symbolic link or no folder, even
// when it was replaced after being listed.
const int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

// A folder read ahead whose sub-folders are still to be read; only folders with sub-folders
// left stay on the stack, so a chain of any depth keeps one open.
struct CFolderReadAhead::SLevel
{
    auto_handle fd;
    std::vector<std::string> folders;
    size_t next = 0;
};

CFolderReadAhead::CFolderReadAhead(std::vector<std::string> roots, uint64_t nAhead)
    : m_roots(std::move(roots)), m_nAhead(nAhead), m_nListed(0), m_nRead(0), m_bStop(false), m_bWaiting(false),
      m_bDone(false)
{
}

CFolderReadAhead::~CFolderReadAhead()
{
    Stop();
}

bool CFolderReadAhead::Start()
{
    try
    {
        // Sized before the thread exists, so ReadFolder has a buffer from its first call, and a
        // failed allocation ends in the same handler as a failed thread start.
        m_buffer.resize(kListBufferSize);
        m_ptrThread.reset(new CScanThreads::CBackground([this]() { Run(); }));
    }
    catch (const std::exception& e)
    {
        LOG(2, "No read-ahead for the walk: %s", e.what());
        return false;
    }
    if (!m_ptrThread->IsStarted())
    {
        LOG(2, "No read-ahead for the walk: its thread did not start");
        // Leaves no thread object behind, so a later Stop has nothing to join.
        m_ptrThread.reset();
        return false;
    }
    return true;
}

void CFolderReadAhead::Listed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_nListed;
    // The flag changes under this same lock, so skipping the notification when nobody waits cannot
    // lose a wake-up.
    if (m_bWaiting)
        m_changed.notify_all();
}

void CFolderReadAhead::Stop()
{
    {
        // The lock is released before the join below; the helper needs it to see the flag and to
        // finish, and would otherwise never end.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
        m_changed.notify_all();
    }
    if (m_ptrThread)
    {
        // The helper only helps: what it failed at (logged on its thread) the walker reads anyway.
        FXErrorUtil::Ignore(m_ptrThread->Join(), FXLOC, "the read-ahead only warms the cache for the walker");
        m_ptrThread.reset();
    }
}

uint64_t CFolderReadAhead::WaitWaitingOrDone()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The waiting flag alone is not enough, as it stays set after Listed until the helper wakes.
    // With 4 ahead, 4 read and 1 just listed, 4 >= 5 is false and the wait goes on.
    m_changed.wait(lock, [this]() { return m_bDone || (m_bWaiting && m_nRead >= m_nListed + m_nAhead); });
    return m_nRead;
}

bool CFolderReadAhead::MayRead()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // With 4 ahead and nothing listed, folders 1 to 4 pass and the fifth waits for the first
    // Listed call.
    auto mayGo = [this]() { return m_bStop || m_nRead < m_nListed + m_nAhead; };
    if (!mayGo())
    {
        m_bWaiting = true;
        // Wakes a caller of WaitWaitingOrDone, which looks for this state.
        m_changed.notify_all();
        m_changed.wait(lock, mayGo);
        m_bWaiting = false;
    }
    if (m_bStop)
        return false;
    // Counted on admission, so a folder that then fails to open uses up its place too.
    ++m_nRead;
    return true;
}

void CFolderReadAhead::Run()
{
    // Done however the helper ends, an exception included (CBackground catches it).
    struct SDone
    {
        CFolderReadAhead& self;
        ~SDone()
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            self.m_bDone = true;
            self.m_changed.notify_all();
        }
    } done{*this};
    for (const std::string& root : m_roots)
    {
        if (!MayRead())
            break;
        ReadTree(root);
    }
}

// Depth first with an explicit stack instead of recursion. Each level keeps its folder open
// because its sub-folders are opened relative to it.
void CFolderReadAhead::ReadTree(const std::string& root)
{
    if (root.size() >= PATH_MAX)
        return;  // the walker opens such a root a component at a time; not worth doing twice
    auto_handle rootFd(open(root.c_str(), kOpenFolderFlags));
    struct stat status;
    if (!rootFd.is_valid() || fstat(rootFd.get(), &status) != 0)
        return;
    const dev_t dev = status.st_dev;
    std::vector<SLevel> stack;
    stack.emplace_back();
    stack.back().fd = std::move(rootFd);
    ReadFolder(stack.back().fd.get(), stack.back());
    while (!stack.empty())
    {
        SLevel& top = stack.back();
        if (top.next >= top.folders.size())
        {
            stack.pop_back();
            continue;
        }
        // Moved out of the list first, since the level that owns it may be popped before the loop
        // turn ends.
        const std::string name = std::move(top.folders[top.next++]);
        if (!MayRead())
            return;
        auto_handle fd(openat(top.fd.get(), name.c_str(), kOpenFolderFlags));
        if (top.next >= top.folders.size())
            stack.pop_back();  // its last sub-folder: nothing more needs it
        // A different device means a mount point, which is skipped together with everything below
        // it.
        if (!fd.is_valid() || fstat(fd.get(), &status) != 0 || status.st_dev != dev)
            continue;
        SLevel level;
        level.fd = std::move(fd);
        ReadFolder(level.fd.get(), level);
        // A folder without sub-folders is closed at the end of this turn; at the limit, one with
        // sub-folders is closed as well and its branch is left out.
        if (!level.folders.empty() && stack.size() < kMaxOpen)
            stack.push_back(std::move(level));
    }
}

void CFolderReadAhead::ReadFolder(int fd, SLevel& level)
{
    for (;;)
    {
        const long count = syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the folder. An error ends the listing too, and the sub-folders found
        // up to then are still used.
        if (count <= 0)
            return;
        for (long offset = 0; offset < count;)
        {
            const LinuxDirent64* dirent = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + offset);
            // Records vary in length, and the step comes before the skip below so that "." and
            // ".." cannot stall the loop.
            offset += dirent->d_reclen;
            const char* name = dirent->d_name;
            if (IsSelfOrParent(name))
                continue;
            if (dirent->d_type == DT_DIR)
            {
                level.folders.emplace_back(name);
            }
            else if (dirent->d_type == DT_UNKNOWN)
            {
                // Some file systems give no type in the listing, so the status decides; a link to
                // a folder is not followed and does not count as one.
                struct stat status;
                if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
                    level.folders.emplace_back(name);
            }
        }
        // Checked after each filled buffer, so that a very large folder does not hold up Stop
        // until its end.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bStop)
            return;
    }
}
