#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "Base/CZuError.h"
#include "Platform/IndexServer/CSolrItemCallBack.h"

// The index server as the client library sees it, read from the fixture "indexserver.json" of
// the agent home's server folder (values as text, like every fixture):
//
//   { "url": "http://idx:8983/solr",
//     "hosts": { "<node client>": "<host name>", ... },
//     "failDeleteStateFiles": "true",
//     "roles": [ { "name": "<role>", "fail": "collectionName" | "startBackup" | "nodeList",
//                  "nodes": [ { "client": "<node client>",
//                               "collections": [ { "name": "<collection>", "metadata": "true",
//                                                  "folder": "<folder listed>",
//                                                  "fail": "init" | "list", "failAfter": "<k>" } ] } ] } ] }
//
// A node without a host name fails the host-name query. "failAfter" k makes the listing fail
// after k files were delivered. Every call of the library is journaled for the current job
// (CJobJournal), so the job's script can fail it too.
class CIndexServerFixture
{
public:
    struct SCollection
    {
        std::string name;
        bool metadata = false;
        std::string folder;
        std::string fail;
        int64_t failAfter = -1;
    };
    struct SNode
    {
        std::string client;
        std::list<SCollection> collections;
    };
    struct SRole
    {
        std::string name;
        std::string fail;
        std::list<SNode> nodes;
    };

    static std::string FixtureFile();
    // Reads the fixture: missing is Win32 2, malformed Win32 13 (both naming the file).
    static CZuError Load(CIndexServerFixture& fixture);

    const SRole* FindRole(const std::string& strRole) const;
    const SNode* FindNode(const SRole& role, const std::string& strClient) const;

    // Journals "<call> <fields>" for the current job; a scripted failure is its error.
    static CZuError Journal(const FXCodeLocation& location, const std::string& strCall, const std::string& strFields);

    // Lists the collection's folder (regular files, whole tree, in name order) into the callback;
    // the collection's scripted failures apply.
    static CZuError ListCollection(const SCollection& collection, CSolrItemCallBack& callback);

    std::string url;
    std::map<std::string, std::string> hosts;
    std::list<SRole> roles;
    bool failDeleteStateFiles = false;
};
