#pragma once
#include <cstdint>
#include <list>
#include <string>

// Fetches files a job keeps with its index from the data mover (CIndexFileStore) into a local
// folder: every stored file of (realmset, application, job) whose name matches one of the glob
// patterns is copied into strTargetFolder under its stored name. The call is journaled for the
// process's job ("GetIndexFiles <client> <realmset> <app> <backup time> <job> <selector> <flag>
// <folder> <patterns>"). Answers:
//   0   files matching the patterns were written;
//   -1  invalid arguments (no client name, job 0 or below, no target folder, no pattern list);
//   -2  the data mover could not deliver (it keeps nothing for the job, a copy failed, or the
//       job's script made the call fail);
//   1   the data mover keeps files of the job, but none matches.
int GetIndexFiles(const std::string& strClientName, uint32_t realmsetId, uint32_t appNumber, uint32_t backupTime,
                  int64_t jobId, int selector, int flag, const std::string& strTargetFolder,
                  const std::list<std::string>* pPatterns, void* pReserved);
