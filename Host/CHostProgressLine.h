#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// The progress of a running scan phase on one line of standard error, while it is a terminal:
// the items and bytes the job has told the job manager so far and the time since the phase
// began ("<program>: scanning: 1200 items, 5242880 bytes (5.0 MiB), 12 s elapsed"). Until the
// job tells its totals (a file-system scan tells them at its end), the items and regular-file
// bytes its walk has seen (CWalkProgress); before either, the time alone. Rewritten
// in place ("\r") at most once a second: the first report of the job shows at once, and a
// thread of its own keeps the time current. Clear erases the line before the summary is
// printed. When standard error is no terminal, nothing is shown at all.
//
// The counts never fall within a phase: a report that tells less than the line showed (a client
// of the process that told nothing yet) leaves the line at what it showed.
//
// The job's scan threads tell their progress concurrently; the line is written under a lock, and
// the observer keeps the shared state alive however late a report comes.
class CHostProgressLine
{
public:
    // Starts showing when standard error (descriptor 2) is a terminal.
    explicit CHostProgressLine(const char* program);
    ~CHostProgressLine();

    // Stops showing and erases the line (nothing when none was shown).
    void Clear();

    // The text of the line.
    static std::string Text(const char* program, int64_t llItems, int64_t llBytes, double dSeconds);

private:
    struct SState;
    std::shared_ptr<SState> m_ptrState;
    std::thread m_ticker;

    CHostProgressLine(const CHostProgressLine&) = delete;
    CHostProgressLine& operator=(const CHostProgressLine&) = delete;
};
