// The reference time through the product: a value that is not wholly a number in range, or that
// lies after the scan's start, fails the phase with a cause naming the option and writes nothing;
// the full's own reference time makes an incremental collect exactly what changed since.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file of the folder (hidden ones too) with its content.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::map<std::string, std::string> files;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                files[name] = CTempAgentHome::ReadFile(folder + "/" + name);
        }
        ::closedir(dir);
    }
    return files;
}

// The files of the tree whose modification or change time is not older than the reference time
// (a change within the reference's second counts): what an incremental must collect.
std::set<std::string> FilesChangedSince(const std::string& root, long long reference)
{
    static std::set<std::string>* s_pChanged = nullptr;
    static long long s_llReference = 0;
    std::set<std::string> changed;
    s_pChanged = &changed;
    s_llReference = reference;
    ::nftw(root.c_str(),
           [](const char* path, const struct stat* st, int type, FTW*) {
               if (type == FTW_F && (st->st_mtime >= s_llReference || st->st_ctime >= s_llReference))
                   s_pChanged->insert(path);
               return 0;
           },
           16, FTW_PHYS);
    return changed;
}

// The files among the items of the incremental's collect files (folders apart).
std::set<std::string> CollectedFiles(const AcceptanceHome& home)
{
    std::set<std::string> files;
    for (const auto& entry : home.CollectedPaths(2))
    {
        struct stat st;
        if (::lstat(entry.first.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            files.insert(entry.first);
    }
    return files;
}

class AcceptanceReferenceTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int folder = 0; folder < 4; ++folder)
        {
            const std::string path = home.Tree() + "/f" + std::to_string(folder);
            ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
            for (int file = 0; file < 25; ++file)
                CTempAgentHome::WriteFile(path + "/file" + std::to_string(file), "content " + std::to_string(file));
        }
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, home.Scan(8001, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(8001, 1)) << home.Err();
        ASSERT_GT(home.LastReferenceTime(), 0);
        AcceptanceHome::LetTheSecondPass();
        // Changed after the full: files modified, added, and one only changed (chmod).
        for (const char* path : {"/f0/file3", "/f2/file17"})
        {
            FILE* file = std::fopen((home.Tree() + path).c_str(), "a");
            ASSERT_TRUE(file);
            std::fputs(" and more", file);
            std::fclose(file);
        }
        CTempAgentHome::WriteFile(home.Tree() + "/f1/added", "new");
        CTempAgentHome::WriteFile(home.Tree() + "/f3/added too", "new");
        ASSERT_EQ(0, ::chmod((home.Tree() + "/f3/file9").c_str(), 0600));
    }

    AcceptanceHome home;
};

TEST_F(AcceptanceReferenceTime, BadValuesAreRefusedAndNothingIsWritten)
{
    const std::string dayAhead = std::to_string(static_cast<long long>(std::time(nullptr)) + 86400);
    const struct
    {
        const char* option;
        std::string value;
        const char* why;  // what the cause says after the option
    } rows[] = {
        {"-r", "-5", "takes a whole number from 0 to"},
        {"-r", "1e3", "takes a whole number from 0 to"},
        {"-r", "abc", "takes a whole number from 0 to"},
        {"-r", "12abc", "takes a whole number from 0 to"},
        {"-r", "100000000000000000000000", "takes a whole number from 0 to"},
        {"-r", "18446744073709551616", "takes a whole number from 0 to"},
        {"-r", dayAhead, "takes a reference time no later than now ["},
        {"-ref", dayAhead, "takes a reference time no later than now ["},
        {"-r", "99999999999999", "takes a reference time no later than now ["},
        {"-lf", "12abc", "takes a whole number from 0 to"},
        {"-li", "-1", "takes a whole number from 0 to"},
        {"-ls", "0x", "takes a whole number from 0 to"},
    };
    const std::map<std::string, std::string> before = Contents(home.Results());
    long long job = 8100;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.option) + " " + row.value);
        // A value that is no number, or a reference time later than now, is refused with the
        // command line, before the phase (exit 2), and writes nothing.
        // The extra option replaces the default one.
        const int code = home.Scan(++job, 2, {row.option, row.value});
        EXPECT_EQ(2, code) << home.Err();
        EXPECT_EQ(0u, home.Err().find(std::string("skerro: option ") + row.option + " " + row.why)) << home.Err();
        if (row.value == dayAhead)
            EXPECT_TRUE(Contains(home.Err(), "], not [" + dayAhead + ", ")) << home.Err();
        // Seconds past any date a time stamp holds are said to be so, not shown as a marker.
        if (row.value == "99999999999999")
            EXPECT_TRUE(Contains(home.Err(), "], not [99999999999999, later than any date]")) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "<filled>")) << home.Err();
        EXPECT_FALSE(Contains(home.Out(), "scan phase finished")) << home.Out();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/" + std::to_string(job))) << "the mistake wrote the job's journal";
        EXPECT_TRUE(before == Contents(home.Results())) << "the refused job wrote into the results folder";
    }
    AcceptanceHome::Outcome(std::to_string(sizeof(rows) / sizeof(rows[0])) +
                            " malformed or future values of -r, -lf, -li, -ls: each refused with the option named, "
                            "results folder untouched");
}

// The full's reference time, as the job manager hands it on (decimal), and the same time in
// hexadecimal: the incremental collects exactly the files changed since (no image mode, so the
// reference time alone decides).
TEST_F(AcceptanceReferenceTime, IncrementalWithTheFullsReferenceCollectsExactlyWhatChanged)
{
    const std::set<std::string> changed = FilesChangedSince(home.Tree(), home.LastReferenceTime());
    ASSERT_EQ(5u, changed.size()) << testing::PrintToString(changed);
    char hex[32];
    std::snprintf(hex, sizeof(hex), "0x%llx", home.LastReferenceTime());
    long long job = 8200;
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-r", hex}})
    {
        SCOPED_TRACE(extra.empty() ? "decimal" : hex);
        ASSERT_EQ(0, home.Scan(++job, 2, extra)) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        EXPECT_EQ(changed, CollectedFiles(home));
    }
    AcceptanceHome::Outcome("incremental with the full's reference time " + std::to_string(home.LastReferenceTime()) +
                            " (decimal and " + hex + "): " + std::to_string(changed.size()) + " changed files collected, no other");
}
}  // namespace
