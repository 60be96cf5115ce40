// A stub is the stub its seal records whatever happens to its status: its mode, group or owner
// changed, moved to another name, given a second name, touched back to its own times. The delete
// job (archive and delete, through skerro) keeps every such stub, as it keeps the untouched one,
// while it deletes the old file beside them; skerro-hsm recalls each to its exact bytes, except
// the stub given to another owner, whose data goes to no one but the owner it had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

struct Row
{
    const char* name;
    // Changes the stub at `stub`; answers the names the stub has afterwards.
    std::function<std::vector<std::string>(const CArchiveTestTree& tree, const std::string& stub)> change;
    bool bRecalled;  // skerro-hsm recall brings its data back
};

const Row kRows[] = {
    {"untouched.dat", [](const CArchiveTestTree&, const std::string& stub) { return std::vector<std::string>{stub}; }, true},
    {"chmod.dat",
     [](const CArchiveTestTree&, const std::string& stub) {
         EXPECT_EQ(0, chmod(stub.c_str(), 0604));
         return std::vector<std::string>{stub};
     },
     true},
    {"chgrp.dat",
     [](const CArchiveTestTree&, const std::string& stub) {
         EXPECT_EQ(0, lchown(stub.c_str(), uid_t(-1), 4242));
         return std::vector<std::string>{stub};
     },
     true},
    {"moved.dat",
     [](const CArchiveTestTree& tree, const std::string& stub) {
         const std::string moved = tree.At("elsewhere/moved-here.dat");
         EXPECT_EQ(0, rename(stub.c_str(), moved.c_str()));
         return std::vector<std::string>{moved};
     },
     true},
    {"linked.dat",
     [](const CArchiveTestTree& tree, const std::string& stub) {
         const std::string second = tree.At("elsewhere/second-name.dat");
         EXPECT_EQ(0, link(stub.c_str(), second.c_str()));
         return std::vector<std::string>{stub, second};
     },
     true},
    {"touched.dat",
     [](const CArchiveTestTree&, const std::string& stub) {
         struct stat status;
         EXPECT_EQ(0, lstat(stub.c_str(), &status));
         const struct timespec times[2] = {status.st_atim, status.st_mtim};
         EXPECT_EQ(0, utimensat(AT_FDCWD, stub.c_str(), times, AT_SYMLINK_NOFOLLOW));
         return std::vector<std::string>{stub};
     },
     true},
    {"chown.dat",
     [](const CArchiveTestTree&, const std::string& stub) {
         EXPECT_EQ(0, lchown(stub.c_str(), 4242, uid_t(-1)));
         return std::vector<std::string>{stub};
     },
     false},
};
}  // namespace

TEST(AcceptanceHsmStubIdentity, StubsWhoseStatusChangedStayStubs)
{
    AcceptanceHome home;
    CArchiveTestTree tree("hsmidentity");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(DefineOldDatDeleteJob(home, tree.Path())) << home.Err();

    const std::string control = tree.MakeFile("control.dat", 20000, kOld, kOld);
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> data;
    int ref = 0;
    for (const Row& row : kRows)
    {
        const std::string stub = tree.MakeFile(row.name, 20000 + 100 * size_t(ref), kOld, kOld);
        data.push_back(CTempAgentHome::ReadFile(stub));
        // Reading moved its access time: old again, so that only being a stub keeps it.
        CTempAgentHome::SetModificationTime(stub, kOld);
        ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "71", "--ref3", std::to_string(++ref)})) << home.Err();
        names.push_back(row.change(tree, stub));
    }

    ASSERT_EQ(0, home.Scan(5101, 2, {"-stub"})) << home.Err();
    ASSERT_FALSE(CTempAgentHome::Exists(control)) << "the old file beside the stubs is eligible and must be gone\n" << home.Err();
    // Every name of every stub is kept for being a stub, and for nothing else.
    EXPECT_NE(std::string::npos, home.Err().find("8 stub")) << home.Err();
    for (size_t i = 0; i < names.size(); ++i)
        for (const std::string& name : names[i])
            EXPECT_TRUE(CTempAgentHome::Exists(name)) << kRows[i].name << ": " << name << " was deleted as plain data";

    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::string& path = names[i].back();
        if (!kRows[i].bRecalled)
        {
            EXPECT_EQ(1, home.Hsm({"recall", path}));
            EXPECT_NE(std::string::npos, home.Err().find("the file's owner is not the stub's owner"))
                << home.Err();
            // Back with the owner it had, it recalls.
            ASSERT_EQ(0, lchown(path.c_str(), 0, uid_t(-1)));
        }
        ASSERT_EQ(0, home.Hsm({"recall", path})) << kRows[i].name << ": " << home.Err();
        EXPECT_TRUE(data[i] == CTempAgentHome::ReadFile(path)) << kRows[i].name << ": recalled to other bytes";
    }
    // The stub's other name is still the stub, and recalls too.
    const std::string& second = names[4].front();
    ASSERT_EQ(0, home.Hsm({"recall", second})) << home.Err();
    EXPECT_TRUE(data[4] == CTempAgentHome::ReadFile(second));
    AcceptanceHome::Outcome("stubs chmod'ed, chgrp'ed, chown'ed, moved, linked and touched back kept by the delete job beside a "
                            "deleted control; each recalled to its bytes (the chown'ed one only for its owner)");
}
