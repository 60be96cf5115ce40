#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Runs the independent cases of a table in turns, so that one wait for the next clock second
// serves them all. A case runs until it waits for the next second (AcceptanceHome::
// LetTheSecondPass) or ends; then the next case takes its turn. Once every case waits or has
// ended, the clock passes into the next second once (whatever any case did before its wait is
// older than that second), and the cases that wait go on, again one after the other.
//
// Each case runs on a thread of its own, but never two at once and always in the order they were
// added: a case reads as the plain steps it would be alone, and an assertion that ends it (ASSERT_,
// a return) ends that case only. A case sees the environment it left at its wait (SKERRO_HOME of
// its own home); the working folder and the ids are the process's, so a case that changes them
// changes them back before it waits. SCOPED_TRACE belongs inside the case.
class CCaseTurns
{
public:
    CCaseTurns();
    ~CCaseTurns();
    CCaseTurns(const CCaseTurns&) = delete;
    CCaseTurns& operator=(const CCaseTurns&) = delete;

    // Adds a case; it runs in Run.
    void Add(std::function<void()> body);
    // Runs every case to its end; the environment is then as it was before.
    void Run();

    // Returns once the wall clock has passed into the next second. Inside a case of Run, the wait
    // is shared: the next case takes its turn, and this returns once every case waits or has ended
    // and the clock has passed into the second after the last of their steps.
    static void LetTheSecondPass();

private:
    struct SCase;

    // Hands the turn to case `index` and returns once it waits or has ended.
    void Turn(size_t index);
    // The case's side: gives the turn back to Run and returns when it has the turn again.
    void Yield(size_t index);
    // The body of the thread of case `index`.
    void RunCase(size_t index);
    void WaitForTurn(std::unique_lock<std::mutex>& lock, size_t index);

    std::vector<std::unique_ptr<SCase>> m_cases;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_turn = size_t(-1);  // the case that runs, or none (Run's own turn)
};
