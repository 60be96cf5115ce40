#pragma once
#include <sys/types.h>

#include <string>

// A process that opens a file for writing the way any writer does (waiting while another process
// holds a lease of it), writes a text at an offset and ends: for tests of what a lease holder does
// when a writer comes along. The child ends by its own alarm after 60 seconds.
class CBlockedWriter
{
public:
    CBlockedWriter(const std::string& path, const std::string& text, off_t offset);
    ~CBlockedWriter();
    CBlockedWriter(const CBlockedWriter&) = delete;
    CBlockedWriter& operator=(const CBlockedWriter&) = delete;

    // Returns once the writer waits in its open for the lease holder (/proc/locks shows the
    // file's lease breaking): true; false when the writer ended first.
    bool WaitUntilWaiting();
    // Waits for the writer to end: true when it opened the file and wrote the whole text.
    bool Finish();

private:
    pid_t m_pid;
    ino_t m_inode;
    bool m_bDone;
    bool m_bWrote;
};
