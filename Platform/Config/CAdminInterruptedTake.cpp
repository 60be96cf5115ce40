/*
 * Takes SIGINT through a dedicated thread while a snapshot take runs. The constructor blocks the
 * signal and starts the thread; the thread then sleeps in sigwait until Ctrl-C or the destructor
 * wakes it, and m_bOver tells the two apart. The signal mask belongs to a thread, so the object
 * must be destroyed on the thread that made it.
 */
#include "Platform/Config/CAdminInterruptedTake.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "Platform/Storage/CSnapJobFixture.h"

CAdminInterruptedTake::CAdminInterruptedTake(int64_t llJob, const std::string& source) : m_llJob(llJob), m_source(source)
{
    // Blocked here, SIGINT stays pending until the thread (which inherits the mask) waits for it.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &m_previous);
    m_thread = std::thread([this] { Wait(); });
}

CAdminInterruptedTake::~CAdminInterruptedTake()
{
    // The flag is set before the signal is sent; the other way round, the woken thread could take
    // it for Ctrl-C and end the program.
    m_bOver = true;
    pthread_kill(m_thread.native_handle(), SIGINT);
    // The mask is restored after the join, when no thread waits for SIGINT any more.
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void CAdminInterruptedTake::Wait()
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    int signal = 0;
    while (sigwait(&interrupt, &signal) != 0)
    {
    }
    if (m_bOver)
        return;
    std::cerr << "skerro-admin: " << Line(m_llJob, m_source) << std::endl;
    // _exit runs no destructors or exit handlers, which would otherwise run while the take is
    // still working on another thread.
    _exit(kExitCode);
}

std::string CAdminInterruptedTake::Line(int64_t llJob, const std::string& source)
{
    const std::string folder = CSnapJobFixture::FolderOf(llJob);
    std::vector<std::string> copies;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (CSnapJobFixture::IsUnfinishedCopyName(entry->d_name))
                copies.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order, so sorting keeps the message the same for the same files.
    std::sort(copies.begin(), copies.end());
    const std::string head = "snapshot take of " + source + " for job " + std::to_string(llJob) + " was interrupted";
    if (copies.empty())
        return head + " before it copied anything; no snapshot of it was kept";
    std::string named;
    for (const std::string& copy : copies)
        named += (named.empty() ? "" : ", ") + copy;
    return head + "; " + (copies.size() == 1 ? "the partial copy " + named + " remains"
                                             : "the partial copies " + named + " remain") +
           ": the next snapshot take of job " + std::to_string(llJob) + " removes it";
}
