/*
 * Reads the description of an index server from JSON and plays its listing out on real folders.
 * Load turns the file into roles, nodes and collections; the Find methods give pointers into that
 * tree; ListCollection walks a collection's folder, hashes each regular file and hands it to the
 * caller's callback. Journal is the step with which callers record a call and learn whether it is
 * refused. The data lives in the fixture object that the caller holds.
 */
#include "Platform/IndexServer/CIndexServerFixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/IndexServer/CSha256.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
typedef CServerFixtures::Record Record;

bool IsTrue(const std::string& text)
{
    return text == "true" || text == "1" || text == "yes";
}

// The files under a folder, whole tree, in name order; links and other kinds are left out.
CZuError CollectFiles(const std::string& strFolder, std::vector<std::string>& files, int nDepth)
{
    // The collection folder itself is depth 0, so up to 64 levels below it are read; the limit
    // bounds the recursion.
    if (nDepth > 64)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotResolveFileName, "Folder [%s] is nested too deep", strFolder.c_str());
    DIR* pDir = opendir(strFolder.c_str());
    if (!pDir)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot list collection folder [%s]", strFolder.c_str())
            .Advise(EAdvice::eItemRead, {strFolder + "/"})
            .Advise(EAdvice::eCollectionFolderUnlisted, {strFolder});
    std::vector<std::string> names;
    while (dirent* pEntry = readdir(pDir))
    {
        std::string name = pEntry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Closed before descending, so the walk holds only one folder handle at a time however deep
    // the tree is.
    closedir(pDir);
    // readdir promises no order, and failAfter needs a fixed one to stop at the same file each
    // time. Names are sorted within each folder, so the files of folder "a" come before the file
    // "a.b", although "a.b" sorts ahead of "a/x" as a whole path.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const std::string path = strFolder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link is neither listed nor descended into and cannot
        // lead the walk in circles. An entry that cannot be examined, for example one just
        // removed, is skipped.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
        {
            CZuError error = CollectFiles(path, files, nDepth + 1);
            if (error.IsError())
                return error;
        }
        else if (S_ISREG(st.st_mode))
            files.push_back(path);
    }
    return CZuError::Success();
}

// Counts names, not slashes: "/data//idx/" gives 2, as repeated and trailing slashes add nothing.
uint32_t CountComponents(const std::string& strPath)
{
    uint32_t n = 0;
    bool bInName = false;
    for (char c : strPath)
    {
        if (c == '/')
            bInName = false;
        else if (!bInName)
        {
            bInName = true;
            ++n;
        }
    }
    return n;
}
}  // namespace

std::string CIndexServerFixture::FixtureFile()
{
    return CAgentHome::ServerDirectory() + "/indexserver.json";
}

CZuError CIndexServerFixture::Load(CIndexServerFixture& fixture)
{
    Record record;
    CZuError error = CServerFixtures::Load(FixtureFile(), record);
    // A fixture that is not there is no index server set up: said once, in those words.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kIndexServerNotSet,
                                       "No index server is set: [%s] does not exist",
                                       FixtureFile().c_str())
            .Advise(EAdvice::eIndexServerNotSet);
    if (error.IsError())
        return error.Push(FXLOC, "The index server file [%s] cannot be read", FixtureFile().c_str());
    // Filled apart and assigned at the end, so a load that fails leaves the caller's fixture as it
    // was.
    CIndexServerFixture loaded;
    loaded.url = record.get<std::string>("url", "");
    loaded.failDeleteStateFiles = IsTrue(record.get<std::string>("failDeleteStateFiles", ""));
    if (auto hosts = record.get_child_optional("hosts"))
        for (const auto& host : *hosts)
            loaded.hosts[host.first] = host.second.data();
    if (auto roles = record.get_child_optional("roles"))
        for (const auto& roleEntry : *roles)
        {
            SRole role;
            role.name = roleEntry.second.get<std::string>("name", "");
            role.fail = roleEntry.second.get<std::string>("fail", "");
            if (auto nodes = roleEntry.second.get_child_optional("nodes"))
                for (const auto& nodeEntry : *nodes)
                {
                    SNode node;
                    node.client = nodeEntry.second.get<std::string>("client", "");
                    if (auto collections = nodeEntry.second.get_child_optional("collections"))
                        for (const auto& collectionEntry : *collections)
                        {
                            SCollection collection;
                            const Record& c = collectionEntry.second;
                            collection.name = c.get<std::string>("name", "");
                            collection.metadata = IsTrue(c.get<std::string>("metadata", ""));
                            collection.folder = c.get<std::string>("folder", "");
                            // Trailing slashes go, but a lone "/" stays: "/data/idx//" becomes
                            // "/data/idx". ListCollection cuts the folder's length off each path
                            // and relies on the rest starting with a slash.
                            while (collection.folder.size() > 1 && collection.folder.back() == '/')
                                collection.folder.pop_back();
                            collection.fail = c.get<std::string>("fail", "");
                            const std::string failAfter = c.get<std::string>("failAfter", "");
                            if (!failAfter.empty())
                            {
                                char* pEnd = nullptr;
                                long long k = strtoll(failAfter.c_str(), &pEnd, 10);
                                // The whole text must be a number: "5x" is refused for its tail
                                // and "-1" for its sign, since a negative failAfter means no limit
                                // in ListCollection.
                                if (*pEnd || k < 0)
                                    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The index server file [%s]: bad failAfter [%s]",
                                                                   FixtureFile().c_str(), failAfter.c_str());
                                collection.failAfter = k;
                            }
                            node.collections.push_back(collection);
                        }
                    role.nodes.push_back(node);
                }
            loaded.roles.push_back(role);
        }
    fixture = loaded;
    return CZuError::Success();
}

// The match is exact, and with duplicate names the first wins. The pointer leads into this
// fixture, so it holds only until the fixture is changed or loaded again.
const CIndexServerFixture::SRole* CIndexServerFixture::FindRole(const std::string& strRole) const
{
    for (const SRole& role : roles)
        if (role.name == strRole)
            return &role;
    return nullptr;
}

const CIndexServerFixture::SNode* CIndexServerFixture::FindNode(const SRole& role, const std::string& strClient) const
{
    for (const SNode& node : role.nodes)
        if (node.client == strClient)
            return &node;
    return nullptr;
}

// The caller's location goes into the error, so it points to the call that was refused and not to
// this helper. With no current job nothing is recorded and the call passes.
CZuError CIndexServerFixture::Journal(const FXCodeLocation& location, const std::string& strCall,
                                      const std::string& strFields)
{
    const int64_t jobId = CJobJournal::GetCurrentJobId();
    uint32_t number = 0;
    std::string text;
    if (jobId > 0 && !CJobJournal::RecordCall(jobId, strCall, strFields, &number, &text))
        return FXErrorUtil::ErrorWin32(location, number ? number : 1, "%s failed: %s", strCall.c_str(), text.c_str());
    return CZuError::Success();
}

CZuError CIndexServerFixture::ListCollection(const SCollection& collection, CSolrItemCallBack& callback)
{
    if (collection.fail == "list")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server cannot list collection [%s]", collection.name.c_str());
    if (collection.folder.empty() || collection.folder[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadPathName, "Collection [%s] has no absolute folder", collection.name.c_str());
    std::vector<std::string> files;
    CZuError error = CollectFiles(collection.folder, files, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    const uint32_t uStrip = CountComponents(collection.folder);
    int64_t llDelivered = 0;
    for (const std::string& path : files)
    {
        // With failAfter 2 and three files, two are delivered and the error comes before the
        // third; with exactly two files the loop ends first and the listing succeeds.
        if (collection.failAfter >= 0 && llDelivered >= collection.failAfter)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server stopped listing collection [%s] after %lld files",
                                           collection.name.c_str(), (long long)llDelivered);
        FileDetailPtr ptrDetail = std::make_shared<FileDetail>();
        struct stat st;
        // Unlike during the walk, a file that has gone by now is an error, as it was already found
        // to belong to the listing.
        if (lstat(path.c_str(), &st) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot stat index file [%s]", path.c_str());
        ptrDetail->path = path;
        ptrDetail->size = int64_t(st.st_size);
        error = CSha256::HashFile(path, ptrDetail->checksum);
        if (error.IsError())
            return error.Push(FXLOC);
        // For collection "core1" in "/data/idx", the file "/data/idx/a/b.cfs" gets the pseudo path
        // "core1/a/b.cfs" and strip level 2, the number of names in the folder's path.
        ptrDetail->pseudoPath = collection.name + path.substr(collection.folder.size());
        ptrDetail->stripLevel = uStrip;
        error = callback.OnItem(ptrDetail);
        if (error.IsError())
            return error.Push(FXLOC);
        ++llDelivered;
    }
    return CZuError::Success();
}
