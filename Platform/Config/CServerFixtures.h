#pragma once
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// The management server's data as fixture files under the agent home's server folder
// (CAgentHome::ServerDirectory), JSON documents a person can read and edit:
//
//   server.json                         server-wide record (name, misc options, clean-up job types, ...)
//   clients/<client name>.json          one client with its properties and flags
//   subclients/<realmset>_<app>.json    one subclient with its instance, backup set, content and options
//   controlhosts/<control host id>.json storage-array control hosts (user, encoded password, REST address)
//   errorrules/<client id>_<app type>.xml, errorrules/<client id>.xml, errorrules/default.xml
//                                       job error-control rules ("App_JobErrorDecisionRuleList")
//
// Every value is stored as text; lists are JSON arrays. A record's "fail" object maps a query
// name to the status that query returns instead of answering (scripted failures).
class CServerFixtures
{
public:
    typedef boost::property_tree::ptree Record;
    typedef std::shared_ptr<const Record> RecordPtr;

    static std::string ServerFile();
    static std::string ClientFolder();
    static std::string ClientFile(const std::string& clientName);
    static std::string SubclientFolder();
    static std::string SubclientFile(uint32_t realmsetId, uint32_t appNumber);
    static std::string ControlHostFile(uint32_t controlHostId);
    // The largest control host id a filer's secondary copy can name: a job holds it as a signed
    // 32-bit number (CFilerFixture, the snapshot manager's interface). A control host itself is
    // numbered up to 4294967295 (a client's nutanixArrayId names it by an unsigned 32-bit id).
    static constexpr uint32_t kMaxSecondaryControlHostId = INT32_MAX;
    static std::string ErrorRulesFolder();

    // A name usable as a file name: not empty, no "/", no NUL, not "." or "..".
    static bool IsValidName(const std::string& name);
    // What IsValidName takes, for a refusal to say: "1 to 200 characters, without ...".
    static std::string NameRule();

    // The deepest nesting of objects and arrays a fixture may have.
    static constexpr size_t kMaxDepth = 64;

    // Reads a fixture (FXFile::eReadFixture: a regular file of at most FXFile::kMaxFixtureBytes).
    // A missing file is Win32 error 2; a malformed one (nested deeper than kMaxDepth included)
    // Win32 error 13; a refused one (link, FIFO, folder, too large) the opener's error.
    static CZuError Load(const std::string& path, Record& record);
    // Loads into a shared record, or returns an empty pointer (missing or malformed file).
    static RecordPtr LoadShared(const std::string& path);
    // The same, keeping why a file that is there was not loaded (refused, malformed, unreadable)
    // in `problem`; a missing file leaves it success.
    static RecordPtr LoadShared(const std::string& path, CZuError& problem);
    // The JSON text of a record, as the fixture files hold it.
    static std::string ToText(const Record& record);
    // Writes a fixture atomically, creating the folders (0750) it needs; a record nested deeper
    // than kMaxDepth is refused (Win32 13).
    static CZuError Save(const std::string& path, const Record& record);

    // The names of the stored clients and the application ids of the stored subclients, sorted.
    // Where the fixtures have no folder yet there are none; a folder that cannot be read is an
    // error naming it.
    static CZuError ListClients(std::vector<std::string>& names);
    static CZuError ListSubclients(std::vector<std::pair<uint32_t, uint32_t>>& ids);
    // The same for readers that take a folder they cannot read as empty (the cause is logged).
    static std::vector<std::string> ListClients();
    static std::vector<std::pair<uint32_t, uint32_t>> ListSubclients();

    // The client fixture whose "id" equals clientId.
    static RecordPtr FindClientById(uint64_t clientId, std::string* clientName = nullptr);
    // The client fixture of this name, or an empty pointer.
    static RecordPtr FindClient(const std::string& clientName);
    // The subclient fixture of this application id, or an empty pointer.
    static RecordPtr FindSubclient(uint32_t realmsetId, uint32_t appNumber);
    // Every saved state of a subclient is also kept in the server folder's
    // "subclient-history/<realmset>_<app>/", named by the Unix seconds of its save. The state as of a time: the last one saved at or
    // before it; none (empty pointer: not configured then) when every kept state is later; the
    // current fixture when no state was kept (a fixture written by hand) or the time is 0.
    static std::string SubclientHistoryFolder(uint32_t realmsetId, uint32_t appNumber);
    static RecordPtr FindSubclientAsOf(uint32_t realmsetId, uint32_t appNumber, int64_t llAsOf);
    // The server-wide record; an empty record when there is none.
    static RecordPtr ServerRecord();

    // Whether two subclient fixtures belong to the same backup set: the same client, application
    // type, instance and backup-set name. A backup set has at most one default subclient, and
    // its subclients' names differ.
    static bool SameBackupSet(const Record& a, const Record& b);
};
