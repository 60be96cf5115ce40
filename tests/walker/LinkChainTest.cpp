// What a followed link holds the walk of its target to travels in the entry of the queue the
// target waits in, and in its work unit's bag. An entry of root's link stays its path alone; a
// user's chain comes back exactly, whatever bytes the link's name holds; an entry whose chain
// does not read holds its walk to nobody (it reads nothing), never to root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CLinkChain.h"

TEST(LinkChain, TravelsWithTheQueuedEntryAndTheUnitsBag)
{
    CLinkChain unbound;
    unbound.bLinkTarget = true;
    EXPECT_EQ("/t/a/", unbound.Attach("/t/a/")) << "root's link: the path alone";

    CLinkChain chain;
    chain.owner = 1234;
    chain.bLinkTarget = true;
    chain.strLink = std::string("/t/u/L\nwith:#<SRCVOL>x</SRCVOL>\x01\xff", 35);
    struct stat judged = {};
    judged.st_dev = 2049;
    judged.st_ino = 77;
    judged.st_uid = 1234;
    chain.Judged(judged);
    struct Row
    {
        const char* name;
        std::string entry;
    };
    const Row rows[] = {
        {"a link target", "/t/a/"},
        {"a long path with its volume", "/t/a/deep<SRCVOL>/</SRCVOL>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CLinkChain back;
        EXPECT_EQ(row.entry, CLinkChain::Detach(chain.Attach(row.entry), &back));
        EXPECT_EQ(1234u, back.owner);
        EXPECT_EQ(chain.strLink, back.strLink);
        EXPECT_TRUE(back.bLinkTarget);
        EXPECT_TRUE(back.IsJudged(judged));
        judged.st_uid = 0;
        EXPECT_FALSE(back.IsJudged(judged)) << "another owner is another entry";
        judged.st_uid = 1234;
    }

    CBag bag;
    chain.WriteTo(bag);
    CLinkChain read;
    ASSERT_TRUE(CLinkChain::ReadFrom(bag, read));
    EXPECT_EQ(chain.strLink, read.strLink);
    EXPECT_TRUE(read.IsJudged(judged));
    EXPECT_FALSE(CLinkChain::ReadFrom(CBag(), read)) << "content: no chain";

    for (const std::string& broken : {std::string("/t/a/\0", 6), std::string("/t/a/\0x\0t\0" "1\0" "2\0" "3\0" "4\0", 21),
                                      std::string("/t/a/\0" "0\0t\0" "0\0" "0\0" "0\0" "0\0", 18)})
    {
        CLinkChain nobody;
        EXPECT_EQ("/t/a/", CLinkChain::Detach(broken, &nobody));
        EXPECT_TRUE(nobody.IsBound()) << "held to nobody, never to root";
        EXPECT_EQ(uid_t(-1), nobody.owner);
    }
}
