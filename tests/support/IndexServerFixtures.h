#pragma once
#include <map>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CBasicCollectFileSolr.h"

// Index-server fixtures for the index-backup tests: the roles, nodes and collections the
// index-server stand-in answers with, written as "indexserver.json" of the current agent home.
namespace solrtest
{
// One collection of the index-server fixture.
struct SCollection
{
    SCollection(const std::string& n, const std::string& f, bool m = false, const std::string& x = "", int k = -1)
        : name(n), folder(f), metadata(m), fail(x), failAfter(k)
    {
    }
    std::string name;
    std::string folder;
    bool metadata;
    std::string fail;       // "init", "list" or empty
    int failAfter;          // the listing fails after this many files (-1: never)
};
struct SNode
{
    SNode(const std::string& c, const std::vector<SCollection>& list) : client(c), collections(list) {}
    std::string client;
    std::vector<SCollection> collections;
};
struct SRole
{
    SRole(const std::string& n, const std::vector<SNode>& list, const std::string& x = "") : name(n), nodes(list), fail(x) {}
    std::string name;
    std::vector<SNode> nodes;
    std::string fail;       // "collectionName", "startBackup", "nodeList" or empty
};

// Writes "indexserver.json" of the current agent home (hosts: "<client>.example" for every node).
void WriteIndexServer(const std::vector<SRole>& roles, const std::string& url = "http://idx:8983/solr",
                      bool failDeleteStateFiles = false);
// A folder with these files (name -> content), made with its parents.
void MakeFolder(const std::string& folder, const std::map<std::string, std::string>& files);
// The file entries of a collect file, read back; the test fails on a line of another form.
std::vector<CBasicCollectFileSolr::SEntry> ReadEntries(const std::string& file);
}  // namespace solrtest
