/*
 * Lets several threads run as if they were one: a single turn value, guarded by a mutex and a
 * condition variable, names who may go on. Run starts a thread for each case and hands the turn
 * round in order; after a round in which some case still waits, it lets the clock reach the next
 * second. A case gives the turn back in LetTheSecondPass or at its end. The environment belongs to
 * the whole process, so it is saved and put back around these handovers.
 */
#include "CCaseTurns.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <map>
#include <thread>

extern char** environ;

namespace
{
// Run's own turn.
const size_t kRunner = size_t(-1);

// The turns and the case the calling thread runs (none on any other thread).
thread_local CCaseTurns* t_turns = nullptr;
thread_local size_t t_case = 0;

// Copies the strings, because setenv and unsetenv change what environ points to.
std::vector<std::string> Environment()
{
    std::vector<std::string> variables;
    for (char** at = environ; at && *at; ++at)
        variables.emplace_back(*at);
    return variables;
}

// Makes the environment the one given: what it lacks is unset, what differs is set.
void SetEnvironment(const std::vector<std::string>& wanted)
{
    std::map<std::string, std::string> values;
    for (const std::string& variable : wanted)
    {
        const size_t equals = variable.find('=');
        values[variable.substr(0, equals)] = equals == std::string::npos ? std::string() : variable.substr(equals + 1);
    }
    for (const std::string& variable : Environment())
    {
        const std::string name = variable.substr(0, variable.find('='));
        if (values.count(name) == 0)
            ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : values)
    {
        const char* now = ::getenv(name.c_str());
        if (!now || value != now)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}

void WaitForTheNextSecond()
{
    // Waits for the wall clock (times on disk have whole seconds here), not for another thread.
    const time_t start = std::time(nullptr);
    // The loop covers waking up while time() still shows the old second.
    while (std::time(nullptr) == start)
        std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(start + 1));
}
}  // namespace

struct CCaseTurns::SCase
{
    std::function<void()> body;
    std::vector<std::string> environment;  // as the case left it at its last wait
    bool bEnded = false;
    std::thread thread;
};

CCaseTurns::CCaseTurns() = default;

CCaseTurns::~CCaseTurns()
{
    for (const auto& each : m_cases)
        if (each->thread.joinable())
            each->thread.join();
}

void CCaseTurns::Add(std::function<void()> body)
{
    m_cases.emplace_back(new SCase());
    m_cases.back()->body = std::move(body);
}

void CCaseTurns::Run()
{
    const std::vector<std::string> outer = Environment();
    m_turn = kRunner;
    for (size_t index = 0; index < m_cases.size(); ++index)
    {
        m_cases[index]->environment = outer;
        m_cases[index]->thread = std::thread(&CCaseTurns::RunCase, this, index);
    }
    // Three cases that wait twice, once and not at all take two clock waits here, not three.
    for (bool bWaits = true; bWaits;)
    {
        bWaits = false;
        for (size_t index = 0; index < m_cases.size(); ++index)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_cases[index]->bEnded)
                continue;
            // Turn locks the same mutex, which is not recursive, so it has to be free here.
            lock.unlock();
            Turn(index);
            lock.lock();
            bWaits = bWaits || !m_cases[index]->bEnded;
        }
        if (bWaits)
            WaitForTheNextSecond();
    }
    for (const auto& each : m_cases)
        each->thread.join();
    SetEnvironment(outer);
}

void CCaseTurns::LetTheSecondPass()
{
    if (t_turns)
        t_turns->Yield(t_case);
    else
        WaitForTheNextSecond();
}

void CCaseTurns::Turn(size_t index)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_turn = index;
    m_changed.notify_all();
    WaitForTurn(lock, kRunner);
}

void CCaseTurns::Yield(size_t index)
{
    SCase& each = *m_cases[index];
    // Saved before the turn goes back, since the next case changes the same process environment.
    each.environment = Environment();
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_turn = kRunner;
        m_changed.notify_all();
        WaitForTurn(lock, index);
    }
    SetEnvironment(each.environment);
}

void CCaseTurns::RunCase(size_t index)
{
    t_turns = this;
    t_case = index;
    SCase& each = *m_cases[index];
    {
        std::unique_lock<std::mutex> lock(m_lock);
        WaitForTurn(lock, index);
    }
    SetEnvironment(each.environment);
    // An exception that left the thread's function would end the whole test program.
    try
    {
        each.body();
    }
    catch (const std::exception& e)
    {
        ADD_FAILURE() << "a case threw: " << e.what();
    }
    catch (...)
    {
        ADD_FAILURE() << "a case threw";
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the same lock as the turn, so Run finds the case ended once it has the turn again.
    // Otherwise it could hand a turn to a finished thread and wait forever.
    each.bEnded = true;
    m_turn = kRunner;
    m_changed.notify_all();
}

void CCaseTurns::WaitForTurn(std::unique_lock<std::mutex>& lock, size_t index)
{
    m_changed.wait(lock, [&] { return m_turn == index; });
}
