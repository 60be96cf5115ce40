#pragma once
#include <cstdint>

// The management server's answer to "how long does the archiver keep this subclient's archive
// files": the stored procedure 0x1e2132cd, asked with the message 30/1958
// (App_GetHonorArchiverRetentionDaysReq) and answering 30/1959
// (App_GetHonorArchiverRetentionDaysResp). The members of the two messages are named here, so
// that the asker and the stand-in server (App_ExecuteSP) agree on them.
class App_HonorArchiverRetentionDays
{
public:
    static constexpr uint32_t kProcedureId = 0x1e2132cd;
    // Request: object "subclient" holding the integer "subclientId".
    static constexpr const char* kSubclientMember = "subclient";
    static constexpr const char* kSubclientIdMember = "subclientId";
    // Response: the retention in days as an integer; -1 means the archive files are kept for ever.
    static constexpr const char* kRetentionDaysMember = "retentionDays";
    // The subclient option the stand-in server answers from.
    static constexpr const char* kSubclientOption = "options.archiverRetentionDays";
    // The query name of a scripted failure in the subclient fixture ("fail").
    static constexpr const char* kFailQuery = "executeStoredProcedure";
};
