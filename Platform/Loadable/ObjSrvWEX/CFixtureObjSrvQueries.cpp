// The object-server query library's stand-in ("libObjSrvWEX.so"). It serves the documents of the
// fixture "<home>/Server/objsrv.json":
//
//   { "documents": [ { "logicalPath": "/docs/a.txt", "versionGUID": "G1", "flags": "5",
//                      "bucket": "3", "physicalPath": "/store/x/1" }, ... ],
//     "rc": { "<start index>": "<return code>" },      page answers scripted by start index
//     "noObject": "yes" }                              the entry answers null
//
// A page keeps, in fixture order, the documents whose physical file was modified after the time
// given (a document whose file cannot be examined is kept). Every call is journaled for the job:
// "CreateInstanceOfObjSrvQueries <app> <job> <realmset> "<guid>" "<prefix>"" and
// "getListOfDocsToBackup <start> <count> <time> => <rc> <documents>". Built without the entry when
// SKERRO_OBJSRV_WITHOUT_ENTRY is defined (a library that lacks the symbol).
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ObjSrv/ObjSrvQueriesInterface.h"

namespace
{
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
    CFixtureObjSrvQueries(int nJobId, const CServerFixtures::Record& fixture) : m_nJobId(nJobId), m_fixture(fixture) {}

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
        FXErrorUtil::Ignore(CJobJournal::Append(m_nJobId, "getListOfDocsToBackup " + std::to_string(nStartIndex) + " " +
                                                              std::to_string(nCount) + " " + std::to_string(llLastArchiveTime) +
                                                              " => " + std::to_string(nRc) + " " +
                                                              std::to_string(listDocs.size())),
                            FXLOC, "the journal only records the call");
        return nRc;
    }

private:
    int m_nJobId;
    CServerFixtures::Record m_fixture;
};
}  // namespace

#ifndef SKERRO_OBJSRV_WITHOUT_ENTRY
extern "C" ObjSrvQueriesInterface* CreateInstanceOfObjSrvQueries(int nAppId, int nJobId, int nRealmsetId,
                                                                 const char* pszRealmsetGUID, const char* pszRegistryPrefix)
{
    CServerFixtures::Record fixture;
    const bool bLoaded = !CServerFixtures::Load(CAgentHome::ServerDirectory() + "/objsrv.json", fixture).IsError();
    const bool bNoObject = !bLoaded || fixture.get<std::string>("noObject", "") == "yes";
    FXErrorUtil::Ignore(CJobJournal::Append(nJobId, "CreateInstanceOfObjSrvQueries " + std::to_string(nAppId) + " " + std::to_string(nJobId) +
                                    " " + std::to_string(nRealmsetId) + " " +
                                    CJobJournal::Quote(pszRealmsetGUID ? pszRealmsetGUID : "") + " " +
                                    CJobJournal::Quote(pszRegistryPrefix ? pszRegistryPrefix : "") +
                                    (bNoObject ? " => null" : "")),
                        FXLOC, "the journal only records the call");
    if (bNoObject)
        return nullptr;
    return new CFixtureObjSrvQueries(nJobId, fixture);
}
#endif
