// Work for idle threads: entries of the batch being read and sub-folders already delivered.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/ScanEngine/CFolderWalker.h"

namespace
{
// The fewest entries handed over at once (a hand-over costs about as much as reading a few).
const size_t kMinEntriesShared = 32;
}

size_t CFolderWalker::HandOff(const std::vector<Entry>& entries, size_t next, size_t end)
{
    // Sub-folders first: a whole sub-tree keeps a thread busy longer than a share of entries, and
    // a large folder's listing, which one thread does alone, starts at once.
    while (m_context.queue.WantsWork() && DonateFolder())
    {
    }
    return ShareEntries(entries, next, end);
}

size_t CFolderWalker::ShareEntries(const std::vector<Entry>& entries, size_t next, size_t end)
{
    const int wanted = m_context.queue.Wanted();
    const size_t remaining = end - next;
    // With a sub-folder of its own to go on with, this thread gives every entry away in one task,
    // whether a thread waits for it or not (the thread that takes it shares it out further when
    // others are idle), and enters the sub-folder at once; otherwise it keeps an equal share.
    const bool keepNone = HasFolderToEnter();
    if (remaining < 2 * kMinEntriesShared || (keepNone ? !m_context.queue.HasRoom() : wanted <= 0))
        return end;
    const Frame& folder = m_frames.back();
    size_t parts = keepNone ? 1 : std::min(size_t(wanted) + 1, remaining / kMinEntriesShared);
    if (parts < (keepNone ? 1u : 2u))
        return end;
    size_t kept = keepNone ? 0 : 1;
    size_t newEnd = keepNone ? next : next + remaining / parts;
    // From the last part back, so that what is not given away is always [next, returned end).
    for (size_t part = parts; part-- > kept;)
    {
        size_t begin = next + remaining * part / parts;
        size_t stop = next + remaining * (part + 1) / parts;
        CFolderTask task;
        task.kind = CFolderTask::eEntries;
        // The folder opened again, not duplicated: a duplicate shares the open file, whose
        // reference count every fstatat relative to it would then bounce between the threads.
        task.fd.reset(openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!task.fd.is_valid())
            return stop;  // out of descriptors: this thread reads the rest
        task.dev = folder.dev;
        task.ino = folder.ino;
        task.strLocal.assign(m_local, 0, folder.localLength);
        if (m_bMapped)
            task.strSource.assign(m_source, 0, folder.sourceLength);
        for (size_t i = begin; i < stop; ++i)
        {
            task.strEntries.push_back(char(entries[i].type));
            task.strEntries.append(reinterpret_cast<const char*>(&entries[i].ino), sizeof(entries[i].ino));
            task.strEntries.append(entries[i].name, entries[i].length);
            task.strEntries.push_back('\0');
        }
        if (!m_context.queue.Push(std::move(task), keepNone && wanted <= 0))
            return stop;  // no room after all: this thread reads them
    }
    return newEnd;
}

bool CFolderWalker::HasFolderToEnter() const
{
    const Frame& folder = m_frames.back();
    return folder.childNext < folder.childEnd;
}

void CFolderWalker::FillTaskPaths(CFolderTask& task, const Frame& frame, const char* name, size_t length) const
{
    task.strLocal.assign(m_local, 0, frame.localLength);
    AppendChild(task.strLocal, frame.localLength, name, length);
    if (m_bMapped)
    {
        task.strSource.assign(m_source, 0, frame.sourceLength);
        AppendChild(task.strSource, frame.sourceLength, name, length);
    }
}

bool CFolderWalker::DonateFolder()
{
    // The shallowest level with sub-folders left (its sub-trees are likely the largest).
    for (size_t i = 0; i < m_frames.size(); ++i)
    {
        Frame& frame = m_frames[i];
        if (!frame.fd.is_valid() || frame.childNext >= frame.childEnd)
            continue;
        const Child child = m_children[frame.childEnd - 1];
        const char* name = m_names.data() + child.nameOffset;
        auto_handle fd = OpenChildFolder(frame.fd.get(), name, child.dev, child.ino);
        if (!fd.is_valid())
            return false;  // left to this thread, which reports what went wrong when it gets there
        CFolderTask task;
        task.kind = CFolderTask::eFolder;
        task.fd = std::move(fd);
        task.dev = child.dev;
        task.ino = child.ino;
        task.ullParentId = frame.ino;
        FillTaskPaths(task, frame, name, child.nameLength);
        --frame.childEnd;
        const bool top = i + 1 == m_frames.size();
        if (top)
            m_children.pop_back();  // the top level's sub-folders end the list; it may still grow
        else if (i != 0 && frame.childNext >= frame.childEnd)
            CloseFrame(frame);
        m_context.queue.Push(std::move(task));
        return true;
    }
    return false;
}
