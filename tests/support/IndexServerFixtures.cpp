/*
 * Prepares what an index-backup test needs on disk and reads back what the backup wrote.
 * WriteIndexServer nests roles, nodes and collections into one record tree, gathers a host entry
 * per client on the way, and saves the tree as the fixture file. MakeFolder lays out the files of
 * a collection folder, and ReadEntries parses a collect file line by line. Failures are reported
 * through the test framework, so these functions are to be called from a running test.
 */
#include "support/IndexServerFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Config/CServerFixtures.h"
#include "Platform/IndexServer/CIndexServerFixture.h"
#include "support/CTempAgentHome.h"

namespace solrtest
{
void WriteIndexServer(const std::vector<SRole>& roles, const std::string& url, bool failDeleteStateFiles)
{
    CServerFixtures::Record record;
    record.put("url", url);
    if (failDeleteStateFiles)
        record.put("failDeleteStateFiles", "true");
    CServerFixtures::Record roleList;
    CServerFixtures::Record hosts;
    for (const SRole& role : roles)
    {
        CServerFixtures::Record roleRecord;
        roleRecord.put("name", role.name);
        if (!role.fail.empty())
            roleRecord.put("fail", role.fail);
        CServerFixtures::Record nodes;
        for (const SNode& node : role.nodes)
        {
            CServerFixtures::Record nodeRecord;
            nodeRecord.put("client", node.client);
            // The '\0' separator keeps a client name with dots as a single key; with the default
            // separator "a.b" would become "b" nested under "a". A client that appears in several
            // roles keeps one host entry, since put_child replaces.
            hosts.put_child(CServerFixtures::Record::path_type(node.client, '\0'),
                            CServerFixtures::Record(node.client + ".example"));
            CServerFixtures::Record collections;
            for (const SCollection& collection : node.collections)
            {
                CServerFixtures::Record c;
                c.put("name", collection.name);
                c.put("folder", collection.folder);
                c.put("metadata", collection.metadata ? "true" : "false");
                if (!collection.fail.empty())
                    c.put("fail", collection.fail);
                // Zero is written too and differs from the default: only a negative count leaves
                // the key out.
                if (collection.failAfter >= 0)
                    c.put("failAfter", std::to_string(collection.failAfter));
                // Children with an empty key form a JSON array.
                collections.push_back(std::make_pair("", c));
            }
            nodeRecord.add_child("collections", collections);
            nodes.push_back(std::make_pair("", nodeRecord));
        }
        roleRecord.add_child("nodes", nodes);
        roleList.push_back(std::make_pair("", roleRecord));
    }
    record.add_child("roles", roleList);
    record.add_child("hosts", hosts);
    // A failed save ends only this function; the calling test goes on.
    ASSERT_FALSE(CServerFixtures::Save(CIndexServerFixture::FixtureFile(), record).IsError());
}

void MakeFolder(const std::string& folder, const std::map<std::string, std::string>& files)
{
    std::filesystem::create_directories(folder);
    for (const auto& file : files)
    {
        // A file name may hold subfolders: "a/b.txt" needs "a" to exist before the write.
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + file.first).parent_path());
        CTempAgentHome::WriteFile(folder + "/" + file.first, file.second);
    }
}

std::vector<CBasicCollectFileSolr::SEntry> ReadEntries(const std::string& file)
{
    std::vector<CBasicCollectFileSolr::SEntry> entries;
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        if (line.empty())
            continue;
        CBasicCollectFileSolr::SEntry entry;
        // A line that does not parse fails the test but still adds an entry, so the result has one
        // entry per non-empty line.
        EXPECT_TRUE(CBasicCollectFileSolr::ParseFileEntryLine(line, entry)) << line;
        entries.push_back(entry);
    }
    return entries;
}
}  // namespace solrtest
