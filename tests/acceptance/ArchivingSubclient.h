#pragma once
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

// Defines the subclient `app` (2:17 unless told) of client c1 over the tree, with these subclient
// options ("name=value", as skerro-admin takes them); skerro-admin's exit code.
int AddArchivingSubclient(AcceptanceHome& home, const std::string& tree, const std::vector<std::string>& options,
                          const std::string& app = "2:17");

// The delete job's rules the archive tests share: files "*.dat" of 1 KB or more, neither accessed
// nor modified for 30 days, deleted without a backup.
extern const std::vector<std::string> kOldDatDeleteRules;
// The same rules for files of any name.
extern const std::vector<std::string> kOldFileDeleteRules;

// Client c1 with the delete job switched on and the subclient `app` over the tree with those rules;
// false, with the cause in home.Err(), when skerro-admin refused.
bool DefineOldDatDeleteJob(AcceptanceHome& home, const std::string& tree, const std::string& app = "2:17");

// Client c1 and the subclient `app` over the tree with stub pruning of its stubs (owner app id: the
// subclient's number) older than 30 days, and no file stubbed, run as the archiving test kind of
// skerro-test: the kind's fixture, empty when it could not be defined (the cause in home.Err()).
std::string DefineStubPruningJob(AcceptanceHome& home, const std::string& tree, const std::string& app = "2:17");

// Client c1 with the delete job switched on and the subclient 2:17 over the tree with the rules for
// old files of any name and stub pruning by migration time after 30 days; the archive manager knows
// realmset 2 and has every archive copy. fixture receives the archiving test kind that prunes
// (PruneStubs). False, with the cause in home.Err(), when skerro-admin refused.
bool DefineOldFileDeleteAndPruning(AcceptanceHome& home, const std::string& tree, std::string& fixture);
// The archiving scan of the test kind, which prunes stubs, as job jobId: with the delete job
// switched off meanwhile (its setting), since that job takes an archiving scan's place while it is
// on.
void PruneStubs(AcceptanceHome& home, const std::string& fixture, long long jobId);

// path -> the codes of its lines in the job's delete logs.
std::map<std::string, std::vector<std::string>> DeleteLogCodes(long long jobId);
// path -> the size fields of its lines with code 0 in the job's delete logs.
std::map<std::string, std::vector<std::string>> RemovedSizes(long long jobId);
