/*
 * Collects the state files written during a job in memory and puts them in place together at
 * Commit. Begin opens the set; while it is open, Hold keeps contents and Defer keeps writers whose
 * temporary files are already filled, and Commit or Discard closes it. A path is in at most one of
 * the two maps, and the later call for it wins. All shared state is guarded by g_lock, and while
 * the set is closed both maps are empty.
 */
#include "Base/CStateFileSet.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

namespace
{
struct SHeld
{
    std::string content;
    mode_t mode;
};

// Never destroyed: a job's objects may write state while the process ends.
std::mutex& g_lock = *new std::mutex;
bool g_bOpen = false;
std::map<std::string, SHeld>& g_held = *new std::map<std::string, SHeld>;
// Writers handed over with their content in their temporary files, by target path.
std::map<std::string, std::unique_ptr<CAtomicFileWriter>>& g_deferred =
    *new std::map<std::string, std::unique_ptr<CAtomicFileWriter>>;

} // namespace

void CStateFileSet::Begin()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_held.empty() || !g_deferred.empty())
        LOG(1, "%zu state file(s) of an earlier job were never committed; they are dropped",
            g_held.size() + g_deferred.size());
    g_held.clear();
    g_deferred.clear(); // their temporary files are removed
    g_bOpen = true;
}

void CStateFileSet::Discard()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_held.clear();
    g_deferred.clear();
    g_bOpen = false;
}

// The answer may be outdated once the lock is released, so Hold and Defer test g_bOpen again under
// their own lock.
bool CStateFileSet::IsOpen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_bOpen;
}

bool CStateFileSet::Hold(const std::string& path, const std::string& content, mode_t mode)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_bOpen)
        return false;
    // The newer content replaces a writer deferred for the same path; otherwise Commit would write
    // that file twice.
    g_deferred.erase(path);
    g_held[path] = SHeld{content, mode};
    return true;
}

// Held contents come first, then deferred writers, each group in path order.
std::vector<std::string> CStateFileSet::HeldPaths()
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> paths;
    for (const auto& file : g_held)
        paths.push_back(file.first);
    for (const auto& file : g_deferred)
        paths.push_back(file.first);
    return paths;
}

// False means the set is closed and the caller still owns the writer; after true ptrWriter is
// null. A null writer counts as done.
bool CStateFileSet::Defer(std::unique_ptr<CAtomicFileWriter>& ptrWriter)
{
    if (!ptrWriter)
        return true;
    // Declared before the guard, so it is destroyed after the lock is released: the replaced
    // writer's cleanup does not run under g_lock.
    std::unique_ptr<CAtomicFileWriter> replaced;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_bOpen)
        return false;
    const std::string path = ptrWriter->GetPath();
    g_held.erase(path);
    std::unique_ptr<CAtomicFileWriter>& slot = g_deferred[path];
    replaced = std::move(slot);
    slot = std::move(ptrWriter);
    return true;
}

// Gives ownership back to the caller, so Commit no longer handles that file. Null when the path
// has no deferred writer, even if content is held for it.
std::unique_ptr<CAtomicFileWriter> CStateFileSet::TakeBack(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_deferred.find(path);
    if (it == g_deferred.end())
        return nullptr;
    std::unique_ptr<CAtomicFileWriter> ptrWriter = std::move(it->second);
    g_deferred.erase(it);
    return ptrWriter;
}

// Empty for a path held as content, which gets a temporary file only in Commit.
std::string CStateFileSet::HeldTemporaryPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_deferred.find(path);
    return it == g_deferred.end() || !it->second ? std::string() : it->second->GetTemporaryPath();
}

bool CStateFileSet::Drop(const std::string& path)
{
    // Outlives the guard, as in Defer, so the writer is destroyed without the lock.
    std::unique_ptr<CAtomicFileWriter> dropped;
    std::lock_guard<std::mutex> guard(g_lock);
    const bool bHeld = g_held.erase(path) != 0;
    auto it = g_deferred.find(path);
    if (it == g_deferred.end())
        return bHeld;
    dropped = std::move(it->second);
    g_deferred.erase(it);
    return true;
}

// With no open set the file is written at once, so callers need not know whether a job is
// collecting.
CZuError CStateFileSet::Write(const std::string& path, const std::string& content, mode_t mode)
{
    if (Hold(path, content, mode))
        return CZuError::Success();
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, content, mode);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Finds only contents given to Hold or Write; false for a deferred writer, and content is then
// left untouched.
bool CStateFileSet::Read(const std::string& path, std::string& content)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_held.find(path);
    if (!g_bOpen || it == g_held.end())
        return false;
    content = it->second.content;
    return true;
}

CZuError CStateFileSet::Commit()
{
    std::map<std::string, SHeld> held;
    std::map<std::string, std::unique_ptr<CAtomicFileWriter>> deferred;
    {
        // Both maps are taken and the set closed in one locked step, so the file work below runs
        // without the lock. A Write from another thread during it goes straight to disk.
        std::lock_guard<std::mutex> guard(g_lock);
        held.swap(g_held);
        deferred.swap(g_deferred);
        g_bOpen = false;
    }
    CZuError first;
    // The caller gets the first error; later ones are only logged.
    auto report = [&first](CZuError error) {
        if (!first.IsError())
            first = error;
        else
            LOG(-1, "%s", error.AsString().c_str());
    };

    // 1. Every held content in its temporary file, beside the writers handed over.
    std::vector<std::unique_ptr<CAtomicFileWriter>> owned;
    for (const auto& file : held)
    {
        std::unique_ptr<CAtomicFileWriter> ptrWriter(new CAtomicFileWriter(file.first, file.second.mode));
        CZuError error = ptrWriter->Open();
        if (!error.IsError())
            error = ptrWriter->Write(file.second.content);
        if (error.IsError())
        {
            report(error.Push(FXLOC, "Cannot write the state file [%s]", file.first.c_str()));
            // One failed file does not stop the others: if b of a, b and c cannot be opened, a and
            // c are still committed and b's error is returned.
            continue;
        }
        owned.push_back(std::move(ptrWriter));
    }
    for (auto& file : deferred)
        owned.push_back(std::move(file.second));

    // 2. All of them in place as one step: synced side by side, renamed, each folder synced once.
    std::vector<CAtomicFileWriter*> writers;
    // Plain pointers into owned, which must stay alive and unchanged until the errors are
    // reported; errors[i] belongs to writers[i].
    for (const auto& ptrWriter : owned)
        writers.push_back(ptrWriter.get());
    std::vector<CZuError> errors;
    CAtomicFileWriter::CommitTogether(writers, errors);
    for (size_t i = 0; i < writers.size(); ++i)
        if (errors[i].IsError())
            report(errors[i].Push(FXLOC, "Cannot write the state file [%s]", writers[i]->GetPath().c_str()));
    return first;
}
