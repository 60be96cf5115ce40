#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The root-only journal of the access the agent gives users ("<home>/Grants/grants.journal",
// owner root, mode 0600, in a folder of mode 0700). Every grant and every rename aside is on disk
// here before it is made, with the process that makes it (its id and start time, so that a later
// process with the same id is not taken for it) and the job it runs; once a process has taken all
// of one set back, the set's end is recorded. Whatever a process that has ended left standing can
// then be taken back by the next one (CUserAccessGrants::TakeBackAbandoned).
//
// One record a line: the FNV-1a hash of the payload (16 hex digits), a blank and the payload, whose
// fields are separated by "|" and encoded as names in work-file lines are (no "|", no control byte
// stays raw). A last line without its line feed or with a wrong hash was cut short by a crash
// (written before the grant, so the grant was never made): it is ignored with a log line.
// Appends and rewrites hold an exclusive flock on "grants.lock" beside the journal.
//
// The folder and the journal are checked whenever they are opened: not a link, a folder and a
// regular file of one name, owned by root, with no access for group or others, the journal no
// larger than kMaxBytes. Anything else is refused with the path and the reason.
class CGrantJournal
{
public:
    enum EKind : char
    {
        eGrant = 'G',       // an entry of an access list given to the user
        eRenameAside = 'N', // a name of an agent folder moved aside
        eSetDone = 'D'      // every grant and rename of the set was taken back
    };

    struct SRecord
    {
        EKind kind = eGrant;
        uint64_t ullSet = 0;  // the grant set within its process
        int64_t llJobId = 0;
        pid_t pid = 0;
        uint64_t ullStart = 0;  // the process's start time (CProcessIdentity)
        uint32_t uid = 0;
        std::string strAnchor;    // grant: the anchor folder; rename: the folder
        std::string strRelative;  // grant: the path below the anchor; rename: the name
        std::string strAside;     // rename: the name it was given
        uint64_t ullDevice = 0;
        uint64_t ullInode = 0;
        bool bHadAcl = false;
        std::string strAcl;  // the access list before the grant (the attribute's bytes)
        uint32_t mode = 0;   // the permission bits before the grant
        unsigned perms = 0;  // what was granted (4 read, 2 write, 1 search)
        bool bFolder = false;
    };

    static constexpr size_t kMaxBytes = size_t(16) << 20;
    static const char* const kFolderName;
    static const char* const kFileName;

    static std::string Folder();
    static std::string Path();
    // Whether this thread reaches files as root (its file-system user id is 0): only then are
    // grants made and the journal kept.
    static bool ActsAsRoot();

    // The job this process runs (recorded with its grants); 0 until a job starts.
    static void SetJobId(int64_t llJobId);
    static int64_t GetJobId();

    // Writes the record and brings it to disk (fdatasync) before it answers; the folder and the
    // journal are made when missing. The caller fills the record's content; kind, set and uid
    // are its own, job, process and start time are filled in here.
    static CZuError Append(SRecord record);

    // Appends a record as Append does, under a lock that is held already (see Locked).
    typedef std::function<CZuError(const SRecord& record)> Appender;
    // Under the journal's lock (the folder made when missing): lets body read every record and
    // append records through the appender, so that what body decides from the records and does
    // meanwhile (a grant and its record, a take-back) is not mixed with what another process
    // does at the same time. The body must not call Append, Locked or Rewrite itself.
    static CZuError Locked(const std::function<CZuError(const std::vector<SRecord>& records, const Appender& append)>& body);

    // Under the journal's lock: reads every record (none when there is no journal), lets edit
    // act on them and keep those that stay, and writes the journal anew (to a temporary file,
    // synced and renamed) when edit changed the list. Nothing is made when there is no journal.
    static CZuError Rewrite(const std::function<void(std::vector<SRecord>& records)>& edit);

    // Reads the records without changing anything.
    static CZuError Load(std::vector<SRecord>& records);

    // One line of the journal (with its line feed) and back.
    static std::string Encode(const SRecord& record);
    static bool Decode(const std::string& line, SRecord& record);
};
