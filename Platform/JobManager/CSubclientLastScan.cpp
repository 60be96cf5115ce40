/*
 * Searches the journals of all numbered job folders for the latest run of one subclient. Each
 * journal is read line by line, a run header deciding whether the lines after it count, and the
 * best start time so far is carried from job to job.
 */
#include "Platform/JobManager/CSubclientLastScan.h"

#include <dirent.h>

#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Platform/JobManager/CJobJournal.h"

bool CSubclientLastScan::Find(const std::string& strSubclient, int64_t& llJobId, bool& bFailed)
{
    llJobId = 0;
    bFailed = false;
    const std::string strJobs = CAgentHome::Root() + "/Jobs";
    DIR* pDir = ::opendir(strJobs.c_str());
    if (!pDir)
        return false;
    std::vector<int64_t> jobs;
    while (const dirent* pEntry = ::readdir(pDir))
    {
        const std::string strName = pEntry->d_name;
        // At most 18 digits always fit an int64_t, so stoll cannot throw. The digit test also
        // drops "." and "..".
        if (strName.empty() || strName.size() > 18 || strName.find_first_not_of("0123456789") != std::string::npos)
            continue;
        jobs.push_back(std::stoll(strName));
    }
    ::closedir(pDir);
    // "#run <UTC time> ...": the times, written alike, sort as text.
    std::string strLatest;
    for (const int64_t llJob : jobs)
    {
        std::vector<std::string> lines;
        if (CJobJournal::ReadAllLines(llJob, lines).IsError())
        {
            LOG(1, "The journal of job %lld cannot be read: its runs are not looked at", (long long)llJob);
            continue;
        }
        bool bOfSubclient = false;
        std::string strStarted;
        bool bRunFailed = false;
        for (const std::string& line : lines)
        {
            if (CJobJournal::IsRunHeader(line))
            {
                std::vector<std::string> fields;
                // Reset before the header is checked, so the lines after a header that is too
                // short belong to no run.
                bOfSubclient = false;
                bRunFailed = false;
                if (!CJobJournal::SplitFields(line, fields) || fields.size() < 2)
                    continue;
                for (size_t i = 0; i + 1 < fields.size() && !bOfSubclient; ++i)
                    bOfSubclient = fields[i] == "-a" && fields[i + 1] == strSubclient;
                strStarted = fields[1];
            }
            else if (bOfSubclient && line.compare(0, 11, "complete 2 ") == 0)
                bRunFailed = true;
            if (bOfSubclient && strStarted > strLatest)
            {
                strLatest = strStarted;
                llJobId = llJob;
            }
            // Evaluated again at each line, since the completion follows its header. If a job's
            // first run failed and a later one has just started, the later header sets this back
            // to false.
            if (bOfSubclient && llJobId == llJob && strStarted == strLatest)
                bFailed = bRunFailed;
        }
    }
    return llJobId > 0;
}
