#include "Platform/Config/CAdminSyncCommand.h"

#include <cstdint>
#include <ostream>
#include <set>

#include "Platform/Config/App_SyncManager.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
// "<id>=<path>" of --folder.
bool ParseFolder(const std::string& text, unsigned long long& id, std::string& path, std::string& problem)
{
    std::string idText;
    if (!CAdminCommandLine::SplitAssignment(text, idText, path) || !CAdminCommandLine::ParsePositive(idText, UINT64_MAX, id))
        problem = CAdminCommandLine::NotANumber("--folder needs <id>=<path> with a positive id", text);
    else if (path.empty() || path[0] != '/')
        problem = "--folder [" + text + "] needs an absolute path (or a moniker such as /%HOME%)";
    else if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        problem = "--folder [" + text + "] holds a line break";
    else
        return true;
    return false;
}
}  // namespace

int CAdminSyncCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "sync", {{"set", {{"--app"}, {"--folder", true}}}, {"remove", {{"--app"}}}}, problem))
        return line.Usage(err, problem);
    (void)line.DropFolderSlash("--folder", CAdminCommandLine::eAssignedValue);
    const std::string app = line.Get("--app");
    uint32_t realmset = 0, number = 0;
    if (!CAdminCommandLine::ParseApp("--app", app, realmset, number, problem))
        return line.Usage(err, problem);
    CServerFixtures::Record ids, paths;
    std::set<unsigned long long> seen;
    if (line.Sub() == "set" && !line.Has("--folder"))
        return line.Usage(err, "sync set needs --folder <id>=<path>");
    for (const std::string& text : line.All("--folder"))
    {
        unsigned long long id = 0;
        std::string path;
        if (!ParseFolder(text, id, path, problem))
            return line.Usage(err, problem);
        if (!seen.insert(id).second)
            return line.Usage(err, "sync folder id " + std::to_string(id) + " is given twice");
        ids.push_back(std::make_pair("", CServerFixtures::Record(std::to_string(id))));
        paths.push_back(std::make_pair("", CServerFixtures::Record(path)));
    }
    if (int r = home.Run())
        return r;
    for (const auto& path : paths)
    {
        const std::string notAFolder = CAdminMissingPath::NotAFolder("--folder", path.second.data());
        if (!notAFolder.empty())
            return CAdminCommandLine::Fail(err, notAFolder);
    }
    unsigned long long subclientId = 0;
    std::string client;
    if (int r = CAdminCommandLine::SubclientId(err, app, realmset, number, subclientId, &client))
        return r;
    const std::string file = App_SyncManager::FixtureFile(subclientId);
    if (line.Sub() == "remove")
        return CAdminCommandLine::RemoveExisting(out, err, file, "sync folders of subclient " + app, "no sync folders of subclient " + app +
                                                                " (skerro-admin sync set defines them)");
    CServerFixtures::Record record;
    record.put_child("ids", ids);
    record.put_child("paths", paths);
    CZuError error = CServerFixtures::Save(file, record);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store the sync folders of subclient " + app + ": " +
                                                CAdminCommandLine::Said(error), error);
    out << seen.size() << (seen.size() == 1 ? " sync folder" : " sync folders") << " of subclient " << app << " in " << file << "\n";
    // A folder that is not there yet is kept as a content path is (a file system may be mounted
    // there later); a moniker (/%HOME%) is resolved by the scan, not here.
    for (const auto& path : paths)
        if (path.second.data().find('%') == std::string::npos)
            CAdminMissingPath::Warn(err, "--folder", path.second.data(),
                                    "the subclient keeps it (a file system may be mounted there later)");
    // The scan reads sync folders only for a laptop's subclient: the definition is kept for the
    // day the client becomes one, and a person is told why the scan passes them by until then.
    CServerFixtures::Record clientRecord;
    if (CServerFixtures::IsValidName(client) &&
        !CServerFixtures::Load(CServerFixtures::ClientFile(client), clientRecord).IsError() &&
        !CConfigEntity::IsYesText(clientRecord.get<std::string>("personalWorkstation", "")))
        err << "skerro-admin: warning: client [" << client << "] of subclient " << app
            << " is not a laptop, so the scan ignores its sync folders until \"skerro-admin client set --name " << client
            << " personalWorkstation=true\"\n";
    return CAdminCommandLine::kDone;
}
