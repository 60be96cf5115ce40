#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A scan phase of skerro held at a point of its run: its log goes at level 10 to a pipe of one
// page that is read until a text was logged; from then on nothing is read, and once it has logged
// one page more the scan waits on its next log line, where it was (its effective ids, its grants
// and its open files stay as they are). A case holds it at a text that more than a page of log
// follows before the step it must not reach. Finish reads the rest, so that the scan goes on to
// its end.
class CHeldScan
{
public:
    // Starts skerro for job `jobId` of subclient `app` at this backup level with these extra
    // options and reads its log until `text` was logged.
    CHeldScan(long long jobId, const std::string& app, const std::string& text,
              const std::vector<std::string>& extra = {}, int level = 1);
    // Finishes a scan that is still held.
    ~CHeldScan();
    CHeldScan(const CHeldScan&) = delete;
    CHeldScan& operator=(const CHeldScan&) = delete;

    // Whether the text was logged before the scan ended.
    bool Held() const { return m_bHeld; }
    pid_t Pid() const { return m_pid; }
    // The log read so far, and its last part (for a failure message).
    const std::string& Log() const { return m_text; }
    std::string LogTail() const;
    // Lets the scan go on to its end; its exit code (-1 when it did not exit by itself).
    int Finish();

private:
    pid_t m_pid = -1;
    int m_log = -1;
    bool m_bHeld = false;
    int m_code = -1;
    std::string m_text;
};
