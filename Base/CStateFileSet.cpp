#include "Base/CStateFileSet.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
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

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

void CStateFileSet::Begin()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_held.empty())
        LOG(1, "%zu state file(s) of an earlier job were never committed; they are dropped", g_held.size());
    g_held.clear();
    g_bOpen = true;
}

void CStateFileSet::Discard()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_held.clear();
    g_bOpen = false;
}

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
    g_held[path] = SHeld{content, mode};
    return true;
}

CZuError CStateFileSet::Write(const std::string& path, const std::string& content, mode_t mode)
{
    if (Hold(path, content, mode))
        return CZuError::Success();
    CZuError error = CAtomicFileWriter::WriteWholeFile(path, content, mode);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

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
    {
        std::lock_guard<std::mutex> guard(g_lock);
        held.swap(g_held);
        g_bOpen = false;
    }
    CZuError first;
    auto report = [&first](CZuError error) {
        if (!first.IsError())
            first = error;
        else
            LOG(-1, "%s", error.AsString().c_str());
    };

    // 1. Every file's content in its temporary file.
    std::vector<std::unique_ptr<CAtomicFileWriter>> writers;
    for (const auto& file : held)
    {
        std::unique_ptr<CAtomicFileWriter> ptrWriter(new CAtomicFileWriter(file.first, file.second.mode));
        CZuError error = ptrWriter->Open();
        if (!error.IsError())
            error = ptrWriter->Write(file.second.content);
        if (error.IsError())
        {
            report(error.Push(FXLOC, "Cannot write the state file [%s]", file.first.c_str()));
            continue;
        }
        writers.push_back(std::move(ptrWriter));
    }

    // 2. All of them durable, side by side (one journal commit serves them all); a file whose
    // thread cannot be started is synced on this one.
    std::vector<CZuError> synced(writers.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < writers.size(); ++i)
    {
        try
        {
            threads.emplace_back([&synced, &writers, i] { synced[i] = writers[i]->Sync(); });
        }
        catch (const std::system_error&)
        {
            synced[i] = writers[i]->Sync();
        }
    }
    if (!writers.empty())
        synced[0] = writers[0]->Sync();
    for (std::thread& thread : threads)
        thread.join();

    // 3. Only then the renames, each folder synced once so that they last.
    std::set<std::string> folders;
    for (size_t i = 0; i < writers.size(); ++i)
    {
        CZuError error = synced[i].IsError() ? synced[i] : writers[i]->Commit(false);
        if (error.IsError())
        {
            report(error.Push(FXLOC, "Cannot write the state file [%s]", writers[i]->GetPath().c_str()));
            continue;
        }
        folders.insert(FolderOf(writers[i]->GetPath()));
    }
    for (const std::string& folder : folders)
        CAtomicFileWriter::SyncFolderOf(folder + "/");
    return first;
}
