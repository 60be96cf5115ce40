// File analytics whose content the backup phase pushes, through skerro on a real tree: the
// collect lines of the files selected for content push carry the mark, and no other line does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// Content is pushed for files whose extension the include filters name, in any case.
bool IsPushed(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(::tolower((unsigned char)c));
    return extension == "pdf" || extension == "doc";
}

// The full job's collect files in a results folder: "CollectTot<n>.qdf".
std::set<std::string> FullCollectFiles(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(listing))
        {
            const std::string name = entry->d_name;
            if (name.size() > 14 && name.compare(0, 10, "CollectTot") == 0 &&
                name.compare(name.size() - 4, 4, ".qdf") == 0 &&
                name.find_first_not_of("0123456789", 10) == name.size() - 4)
                names.insert(name);
        }
        ::closedir(listing);
    }
    return names;
}
}  // namespace

TEST(AcceptanceCollectLineMarks, ContentPushFilesAreMarkedInTheCollectFile)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    for (const char* folder : {"/a", "/a/deep", "/b", "/b/x.pdf.d"})
        ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755)) << folder;
    for (const char* file : {"/a/report.pdf", "/a/LETTER.PDF", "/a/deep/memo.doc", "/a/notes.txt", "/b/noext",
                             "/b/x.pdf.d/inside.txt", "/b/odd|<ContentPush>1.txt", "/b/odd|name.pdf"})
        CTempAgentHome::WriteFile(t + file, std::string("content of ") + file);
    ASSERT_TRUE(home.DefineSubclient());
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "bPushOnlyMetaData", "0"));
    ASSERT_EQ(0, settings.setString("IndexTransmitter", "sIncludeFilters", "pdf,doc"));

    ASSERT_EQ(0, home.Scan(7101, 1, {"-fla"})) << home.Err();
    const std::string analytics = home.Results() + "/Analytics";

    // Every collect line, read as the backup phase reads it: its path and whether it is marked.
    std::map<std::string, bool> marked;
    for (const std::string& name : FullCollectFiles(analytics))
        for (const std::string& line : CTempAgentHome::ReadLines(analytics + "/" + name))
        {
            if (line.empty() || line[0] == '?' || line[0] == '%')
                continue;
            std::string start, path, value;
            bool hasSize = false;
            uint64_t size = 0;
            ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size)) << line;
            const bool mark = CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kContentPushTag, value);
            EXPECT_TRUE(!mark || value == "1") << line;
            EXPECT_TRUE(marked.emplace(path, mark).second) << "collected twice: " << path;
        }

    // The whole tree is collected, and exactly the files the filters select are marked.
    size_t pushed = 0;
    for (const std::string& path : AcceptanceHome::TreePaths(t))
    {
        ASSERT_TRUE(marked.count(path)) << "not collected: " << path;
        struct stat status = {};
        ASSERT_EQ(0, ::lstat(path.c_str(), &status)) << path;
        const bool expected = S_ISREG(status.st_mode) && IsPushed(path);
        EXPECT_EQ(expected, marked[path]) << path;
        pushed += expected ? 1 : 0;
    }
    EXPECT_EQ(4u, pushed) << "the fixture has four files to push";
    // The job goes on to the backup phase, which pushes the content of the marked files.
    bool fla = false;
    for (const std::string& line : home.Journal(7101))
        fla = fla || (line.compare(0, 17, "concatPhaseParams") == 0 && line.find(" -fla ") != std::string::npos);
    EXPECT_TRUE(fla) << ::testing::PrintToString(home.Journal(7101));
    AcceptanceHome::Outcome(std::to_string(pushed) + " of " + std::to_string(marked.size()) +
                            " collect lines marked for content push");
}
