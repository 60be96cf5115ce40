// A work file is put in place only as the agent wrote it: whatever another descriptor added to
// its temporary file, another owner or a last line left open keeps it out, and the target stays
// as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "Base/CAtomicFileWriter.h"
#include "support/CTempAgentHome.h"

namespace
{
// The one temporary file of a writer in the folder ("<name>.tmp.XXXXXX").
std::string TemporaryOf(const std::string& folder)
{
    std::string found;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = dir ? ::readdir(dir) : nullptr)
        if (CAtomicFileWriter::IsTemporaryName(entry->d_name))
            found = folder + "/" + entry->d_name;
    if (dir)
        ::closedir(dir);
    return found;
}

struct SCase
{
    const char* name;
    bool textLines;
    const char* content;
    // Done to the temporary file before the commit (nothing for the control case).
    std::function<void(const std::string& temporary)> meddle;
    const char* reason;  // in the error; null: the commit succeeds
};
}  // namespace

TEST(WorkFileCommitCheck, OnlyWhatTheWriterWroteIsPutInPlace)
{
    CTempAgentHome home("skerro_commitcheck", "");
    const auto append = [](const std::string& temporary) {
        // A descriptor someone kept on the temporary name adds a line of its own.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(9, ::write(fd, "*??/etc\n", 9));
        ::close(fd);
    };
    const SCase cases[] = {
        {"control", true, "a\nb\n", nullptr, nullptr},
        {"appended", true, "a\nb\n", append, "were written"},
        {"appended, no lines", false, "abc", append, "were written"},
        {"open last line", true, "a\nb", nullptr, "does not end with a whole line"},
        {"other owner", false, "abc",
         [](const std::string& temporary) { ASSERT_EQ(0, ::chown(temporary.c_str(), ::getuid() + 1, -1)); },
         "not by the agent"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (std::string(c.reason ? c.reason : "") == "not by the agent" && ::geteuid() != 0)
            continue;  // only root gives a file away
        const std::string target = home.Path() + "/CollectTot1.qdf";
        CTempAgentHome::WriteFile(target, "previous\n");
        CAtomicFileWriter writer(target);
        writer.SetTextLines(c.textLines);
        ASSERT_FALSE(writer.Open().IsError());
        ASSERT_FALSE(writer.Write(std::string(c.content)).IsError());
        if (c.meddle)
            c.meddle(TemporaryOf(home.Path()));
        const CZuError error = writer.Commit();
        if (!c.reason)
        {
            EXPECT_FALSE(error.IsError()) << error.AsString();
            EXPECT_EQ(c.content, CTempAgentHome::ReadFile(target));
            continue;
        }
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(c.reason)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(target)) << error.AsString();
        EXPECT_EQ("previous\n", CTempAgentHome::ReadFile(target));
        EXPECT_EQ("", TemporaryOf(home.Path()));
    }
}
