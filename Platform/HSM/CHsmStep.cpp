/*
 * Logs each step reached and, when the setting names one, stops the process at the chosen passage
 * of it. The setting is read once, before the first step is judged; g_lock guards the counts.
 */
#include "Platform/HSM/CHsmStep.h"

#include <signal.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Base/CLogWriter.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"

namespace
{
std::once_flag g_read;
std::mutex g_lock;
std::string g_stopAt;
int g_stopAtTime = 1;
std::map<std::string, int> g_times;

void ReadSetting()
{
    std::string value;
    if (!QDPlatformInfo().getString(KJHSMLowLevelCtx::kSettingsSection, "sStopAtStepForTest", value))
        return;
    // "settle-unmarked#3" stops at the third passage; without "#" the whole value is the name and
    // the count stays 1.
    const size_t hash = value.find('#');
    g_stopAt = value.substr(0, hash);
    if (hash != std::string::npos)
        g_stopAtTime = atoi(value.c_str() + hash + 1);
}
}  // namespace

void CHsmStep::Reached(const char* name)
{
    std::call_once(g_read, ReadSetting);
    LOG(2, "HSM step %s", name);
    // Without a step to stop at nothing is counted: a delete job passes here for every file.
    if (g_stopAt.empty())
        return;
    bool bStop = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const int time = ++g_times[name];
        bStop = g_stopAt == name && time == g_stopAtTime;
    }
    // The lock is already released here. After a SIGCONT the run simply goes on.
    if (bStop)
    {
        LOG(0, "Stopped at HSM step %s (sStopAtStepForTest)", name);
        raise(SIGSTOP);
    }
}
