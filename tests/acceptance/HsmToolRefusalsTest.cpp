// What skerro-hsm refuses, through the tool on a real tree, each beside a control that goes
// through: a mistyped agent home is not made, and no file's data goes into it; a file that another process holds open for writing is not stubbed (its writer's next
// write lands in a file that holds all of its data); a writer that comes along while a file is
// being stubbed gets the file with its data back; an archive copy with one byte changed is not
// recalled, and its stub stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "HsmStepRun.h"
#include "support/CArchiveTestTree.h"
#include "support/CBlockedWriter.h"

namespace
{
const size_t kSize = 70000;

bool HasStubData(const std::string& path)
{
    char value[4];
    return lgetxattr(path.c_str(), "user.PSTUB", value, 0) > 0;
}

// A process that opens a file for writing, holds it until told to go on, then appends a text.
class CHoldingWriter
{
public:
    CHoldingWriter(const std::string& path, const std::string& text)
    {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            // Only async-signal-safe calls from here on.
            alarm(60);
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            char ok = fd >= 0;
            if (write(ready[1], &ok, 1) != 1 || !ok)
                _exit(1);
            char byte;
            if (read(go[0], &byte, 1) != 1)
                _exit(2);
            _exit(write(fd, text.data(), text.size()) == ssize_t(text.size()) && close(fd) == 0 ? 0 : 3);
        }
        close(ready[1]);
        close(go[0]);
        char ok = 0;
        m_bHolding = m_pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
        m_go = go[1];
    }
    ~CHoldingWriter() { Write(); }
    bool Holding() const { return m_bHolding; }
    // Lets it write and end; true when it wrote.
    bool Write()
    {
        if (m_pid <= 0)
            return false;
        const char byte = 1;
        const bool bSent = write(m_go, &byte, 1) == 1;
        close(m_go);
        int status = 0;
        const bool bEnded = waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return bSent && bEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_bHolding = false;
};
}  // namespace

TEST(AcceptanceHsmToolRefusals, FileOpenForWritingIsNotStubbed)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmopen");
    ASSERT_FALSE(tree.Path().empty());
    const std::string control = tree.MakeFile("control.dat", kSize, 1400000000, 1500000000);
    const std::string held = tree.MakeFile("held.dat", kSize, 1400000000, 1500000000);
    const std::string data = CTempAgentHome::ReadFile(held);
    const std::string controlData = CTempAgentHome::ReadFile(control);

    CHoldingWriter writer(held, "appended by its writer");
    ASSERT_TRUE(writer.Holding());
    ASSERT_EQ(0, home.Hsm({"stub", control})) << home.Err();
    EXPECT_TRUE(HasStubData(control));
    EXPECT_EQ(1, home.Hsm({"stub", held}));
    EXPECT_NE(std::string::npos, home.Err().find("[" + held + "] is open in another process")) << home.Err();
    EXPECT_FALSE(HasStubData(held));
    ASSERT_TRUE(writer.Write());
    EXPECT_TRUE(data + "appended by its writer" == CTempAgentHome::ReadFile(held)) << "the writer's file lost data";

    ASSERT_EQ(0, home.Hsm({"recall", control})) << home.Err();
    EXPECT_TRUE(controlData == CTempAgentHome::ReadFile(control));
    AcceptanceHome::Outcome("a file held open for writing refused by skerro-hsm stub; the file beside it stubbed and recalled");
}

// The writer comes along once the data was copied (nothing released yet) or once it was released:
// either way it waits for the stubbing run, which gives up and leaves the file with all of its
// data, and then the writer writes into that.
TEST(AcceptanceHsmToolRefusals, WriterThatComesAlongGetsTheFileWithItsData)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmwriter");
    ASSERT_FALSE(tree.Path().empty());
    const std::string control = tree.MakeFile("control.dat", kSize, 1400000000, 1500000000);
    ASSERT_EQ(0, home.Hsm({"stub", control})) << home.Err();
    int ref = 0;
    for (const char* step : {"stub-copied", "stub-released"})
    {
        SCOPED_TRACE(step);
        const std::string path = tree.MakeFile(std::string(step) + ".dat", kSize, 1400000000, 1500000000);
        std::string data = CTempAgentHome::ReadFile(path);
        CHsmStepRun run(home.Base(), step, {"stub", path, "--ref2", "80", "--ref3", std::to_string(++ref)});
        ASSERT_TRUE(run.Stopped()) << run.Err();
        CBlockedWriter writer(path, "a writer came along", 5000);
        ASSERT_TRUE(writer.WaitUntilWaiting()) << "the writer did not wait for the stubbing run";
        EXPECT_EQ(1, run.Continue());
        EXPECT_NE(std::string::npos, run.Err().find("was opened by another process while it was being stubbed")) << run.Err();
        ASSERT_TRUE(writer.Finish());
        data.replace(5000, strlen("a writer came along"), "a writer came along");
        EXPECT_TRUE(data == CTempAgentHome::ReadFile(path)) << "the file does not hold its data and the writer's";
        EXPECT_FALSE(HasStubData(path));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/HSM/archive/2_80_" + std::to_string(ref)));
    }
    EXPECT_TRUE(HasStubData(control));
    AcceptanceHome::Outcome("writers that came along during stubbing found the file with its data");
}

TEST(AcceptanceHsmToolRefusals, ArchiveCopyWithAChangedByteIsNotRecalled)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmcopysum");
    ASSERT_FALSE(tree.Path().empty());
    const std::string control = tree.MakeFile("control.dat", kSize, 1400000000, 1500000000);
    const std::string damaged = tree.MakeFile("damaged.dat", kSize, 1400000000, 1500000000);
    const std::string controlData = CTempAgentHome::ReadFile(control);
    ASSERT_EQ(0, home.Hsm({"stub", control, "--ref2", "60", "--ref3", "1"})) << home.Err();
    ASSERT_EQ(0, home.Hsm({"stub", damaged, "--ref2", "60", "--ref3", "2"})) << home.Err();
    const std::string stubBefore = CTempAgentHome::ReadFile(damaged);

    // One byte of the archive copy changed, its length the same.
    const std::string copy = home.Home() + "/HSM/archive/2_60_2";
    std::string archived = CTempAgentHome::ReadFile(copy);
    ASSERT_EQ(kSize, archived.size());
    archived[kSize / 3] = char(archived[kSize / 3] ^ 0x01);
    CTempAgentHome::WriteFile(copy, archived);

    EXPECT_EQ(1, home.Hsm({"recall", damaged}));
    EXPECT_NE(std::string::npos, home.Err().find("its archive copy does not hold the data that was stubbed")) << home.Err();
    EXPECT_TRUE(HasStubData(damaged)) << "the stub did not stay";
    EXPECT_TRUE(stubBefore == CTempAgentHome::ReadFile(damaged)) << "the stub's content changed";

    ASSERT_EQ(0, home.Hsm({"recall", control})) << home.Err();
    EXPECT_TRUE(controlData == CTempAgentHome::ReadFile(control));
    AcceptanceHome::Outcome("a recall of an archive copy with one byte changed refused, the stub kept; the control recalled");
}

// SKERRO_HOME names a folder that is not there (a mistyped home): no command makes it, the stub's
// data stays in the file and no data is moved, and what to do is what skerro-admin says of that
// home; with the right home the same commands go through.
TEST(AcceptanceHsmToolRefusals, MissingAgentHomeIsNotMadeAndNoDataMoves)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree("hsmnohome");
    ASSERT_FALSE(tree.Path().empty());
    const std::string plain = tree.MakeFile("plain.dat", kSize, 1400000000, 1500000000);
    const std::string stub = tree.MakeFile("stub.dat", kSize, 1400000000, 1500000000);
    const std::string plainData = CTempAgentHome::ReadFile(plain);
    const std::string stubData = CTempAgentHome::ReadFile(stub);
    ASSERT_EQ(0, home.Hsm({"stub", stub, "--ref2", "50", "--ref3", "1"})) << home.Err();
    const std::string stubBefore = CTempAgentHome::ReadFile(stub);
    const std::string cacheRoot = home.Base() + "/stub-cache";

    const std::string typo = home.Base() + "/hom";
    const struct
    {
        std::vector<std::string> arguments;
        const char* notDone;
    } cases[] = {
        {{"stub", plain}, "nothing is stubbed"},
        {{"recall", stub}, "nothing is recalled"},
        {{"cache-entry", stub, "--root", cacheRoot}, "nothing is put into the stub cache"},
        {{"watched"}, "nothing is listed"},
    };
    {
        CScopedVariable variable("SKERRO_HOME");
        variable.Set(typo);
        EXPECT_EQ(1, home.Admin({"list"}));
        const size_t todoAt = home.Err().find("\n  what to do: ");
        ASSERT_NE(std::string::npos, todoAt) << home.Err();
        const std::string todo = home.Err().substr(todoAt, home.Err().find('\n', todoAt + 1) + 1 - todoAt);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.arguments[0]);
            EXPECT_EQ(1, home.Hsm(c.arguments));
            EXPECT_NE(std::string::npos, home.Err().find(todo)) << todo << home.Err();
            EXPECT_NE(std::string::npos, home.Err().find("the agent home " + typo + " does not exist")) << home.Err();
            EXPECT_NE(std::string::npos, home.Err().find(c.notDone)) << home.Err();
            EXPECT_FALSE(CTempAgentHome::Exists(typo)) << "the mistyped agent home was made";
        }
    }
    EXPECT_TRUE(plainData == CTempAgentHome::ReadFile(plain)) << "the file lost its data";
    EXPECT_FALSE(HasStubData(plain));
    EXPECT_TRUE(HasStubData(stub)) << "the stub did not stay";
    EXPECT_TRUE(stubBefore == CTempAgentHome::ReadFile(stub)) << "the stub's content changed";
    EXPECT_FALSE(CTempAgentHome::Exists(cacheRoot));

    // The control: in the right home the file is stubbed and the stub recalled.
    ASSERT_EQ(0, home.Hsm({"stub", plain, "--ref2", "50", "--ref3", "2"})) << home.Err();
    EXPECT_TRUE(HasStubData(plain));
    ASSERT_EQ(0, home.Hsm({"recall", stub})) << home.Err();
    EXPECT_TRUE(stubData == CTempAgentHome::ReadFile(stub));
    AcceptanceHome::Outcome("skerro-hsm refused stub, recall, cache-entry and watched in a mistyped agent home, made nothing and "
                            "moved no data; the right home stubbed and recalled");
}
