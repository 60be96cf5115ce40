#pragma once
#include <string>

// skerro-admin snapshot take interrupted by Ctrl-C at a known point: the test holds the lock of
// the job's folder (<home>/Snapshots/<job>, made when it is not there), so the take waits for it;
// once the system lists the take as waiting for that lock it is sent SIGINT. No timing decides
// where the take is when it is interrupted.
class CInterruptedTake
{
public:
    // Runs "skerro-admin snapshot take --job <job> --source <source>" with the agent home `home`
    // (SKERRO_HOME) so; its exit code (-1 when it did not exit by itself or never waited), and
    // its standard error in err.
    static int Run(const std::string& home, long long job, const std::string& source, std::string& err);
};
