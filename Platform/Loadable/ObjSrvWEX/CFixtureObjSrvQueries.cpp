// The object-server query library's stand-in ("libObjSrvWEX.so"). It serves the documents of the
// fixture "<home>/Server/objsrv.json":
//
//   { "documents": [ { "logicalPath": "/docs/a.txt", "versionGUID": "G1", "flags": "5",
//                      "bucket": "3", "physicalPath": "/store/x/1" }, ... ],
//     "rc": { "<start index>": "<return code>" },      page answers scripted by start index
//     "noObject": "yes" }                              the entry answers null
// Without the fixture the server knows no documents; a fixture that cannot be read gives null.
//
// A page keeps, in fixture order, the documents whose physical file was modified after the time
// given (a document whose file cannot be examined is kept). Every call is journaled for the job:
// "CreateInstanceOfObjSrvQueries <app> <job> <realmset> "<guid>" "<prefix>"" and
// "getListOfDocsToBackup <start> <count> <time> => <rc> <documents>". Built without the entry when
// SKERRO_OBJSRV_WITHOUT_ENTRY is defined (a library that lacks the symbol).
// The fixture, the journal and the agent home are the agent's, reached only through the host
// table of Platform/Loadable/Interface.
#include <sys/stat.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Loadable/Interface/ObjSrvQueries.h"
#include "Platform/Loadable/Interface/PluginSide.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
typedef boost::property_tree::ptree Record;

// The fixture "<home>/Server/objsrv.json"; false when it is malformed or cannot be read. A server
// without the fixture knows no documents: an empty fixture.
// Unused in the build without the entry, whose class is never made.
[[maybe_unused]] bool LoadFixture(Record& fixture)
{
    const std::string path = Host().ServerDirectory() + "/objsrv.json";
    if (!Host().PathExists(path))
        return true;
    std::string json;
    const SPluginError error = Host().LoadServerFixture(path, json);
    if (error.IsError())
    {
        Host().Log(-1, "The object-server documents [" + path + "] cannot be read: " + error.text);
        return false;
    }
    try
    {
        std::istringstream stream(json);
        boost::property_tree::read_json(stream, fixture);
    }
    catch (const boost::property_tree::ptree_error& problem)
    {
        Host().Log(-1, "The object-server documents [" + path + "] cannot be read: " + problem.what());
        return false;
    }
    return true;
}

// The journal only records the calls: a line it cannot take changes nothing of the job.
void Journal(int64_t llJobId, const std::string& line)
{
    if (Host().AppendJournal(llJobId, line).IsError())
        Host().Log(-1, "The object-server query [" + line + "] was not journaled");
}

bool ToInt(const std::string& text, int& value)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = int(number);
    return true;
}

class CFixtureObjSrvQueries : public ObjSrvQueriesInterface
{
public:
    CFixtureObjSrvQueries(int nJobId, const Record& fixture) : m_nJobId(nJobId), m_fixture(fixture) {}

    int getListOfDocsToBackup(int nStartIndex, int nCount, int64_t llLastArchiveTime, std::list<ObjSrvDocument_t>& listDocs,
                              int& nRc, const std::string& /*strText*/) override
    {
        listDocs.clear();
        nRc = 0;
        std::vector<ObjSrvDocument_t> changed;
        if (auto documents = m_fixture.get_child_optional("documents"))
        {
            for (const auto& entry : *documents)
            {
                ObjSrvDocument_t document;
                document.logicalPath = entry.second.get<std::string>("logicalPath", "");
                document.versionGUID = entry.second.get<std::string>("versionGUID", "");
                document.physicalPath = entry.second.get<std::string>("physicalPath", "");
                if (!ToInt(entry.second.get<std::string>("flags", "0"), document.flags) ||
                    !ToInt(entry.second.get<std::string>("bucket", "0"), document.bucketNumber))
                {
                    nRc = 22;
                    break;
                }
                struct stat status;
                if (::lstat(document.physicalPath.c_str(), &status) == 0 && int64_t(status.st_mtime) <= llLastArchiveTime)
                    continue;
                changed.push_back(document);
            }
        }
        for (int index = nStartIndex; nRc == 0 && index >= 1 && index < nStartIndex + nCount &&
                                      size_t(index) <= changed.size();
             ++index)
            listDocs.push_back(changed[size_t(index) - 1]);
        if (nRc == 0)
        {
            int scripted = 0;
            if (ToInt(m_fixture.get<std::string>("rc." + std::to_string(nStartIndex), "0"), scripted))
                nRc = scripted;
        }
        Journal(m_nJobId, "getListOfDocsToBackup " + std::to_string(nStartIndex) + " " + std::to_string(nCount) + " " +
                              std::to_string(llLastArchiveTime) + " => " + std::to_string(nRc) + " " +
                              std::to_string(listDocs.size()));
        return nRc;
    }

private:
    int m_nJobId;
    Record m_fixture;
};
}  // namespace

#ifndef SKERRO_OBJSRV_WITHOUT_ENTRY
SKERRO_PLUGIN_EXPORT ObjSrvQueriesInterface* CreateInstanceOfObjSrvQueries(int nAppId, int nJobId, int nRealmsetId,
                                                                 const char* pszRealmsetGUID, const char* pszRegistryPrefix)
{
    Record fixture;
    const bool bLoaded = LoadFixture(fixture);
    const bool bNoObject = !bLoaded || fixture.get<std::string>("noObject", "") == "yes";
    Journal(nJobId, "CreateInstanceOfObjSrvQueries " + std::to_string(nAppId) + " " + std::to_string(nJobId) + " " +
                        std::to_string(nRealmsetId) + " " + Host().Quote(pszRealmsetGUID ? pszRealmsetGUID : "") + " " +
                        Host().Quote(pszRegistryPrefix ? pszRegistryPrefix : "") + (bNoObject ? " => null" : ""));
    if (bNoObject)
        return nullptr;
    return new (std::nothrow) CFixtureObjSrvQueries(nJobId, fixture);
}
#endif
