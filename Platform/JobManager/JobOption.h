#pragma once
#include "Platform/Config/CNMessageBase.h"

namespace TMMsg
{
// The options of a job's task (family 59, type 1, root "TMMsg_JobOption"), as far as the scan
// reads them:
//   BackupOptions (object) -> adHocBkpContents (object) -> list "path": the ad-hoc job's paths;
//   CommonOptions (object) -> MatchCriteria (object) -> "SolrQuery" (string), "destSubclientId"
//   (64-bit): the index query of a criteria-based ad-hoc job and the subclient it asks about.
class JobOption : public CNMessageBase
{
public:
    static constexpr int kFamily = 59;
    static constexpr int kType = 1;
    static constexpr const char* kBackupOptions = "BackupOptions";
    static constexpr const char* kAdHocBkpContents = "adHocBkpContents";
    static constexpr const char* kPath = "path";
    static constexpr const char* kCommonOptions = "CommonOptions";
    static constexpr const char* kMatchCriteria = "MatchCriteria";
    static constexpr const char* kSolrQuery = "SolrQuery";
    static constexpr const char* kDestSubclientId = "destSubclientId";

    JobOption() : CNMessageBase(kFamily, kType, "TMMsg_JobOption") {}
};
} // namespace TMMsg
