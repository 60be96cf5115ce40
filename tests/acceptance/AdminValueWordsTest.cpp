// How skerro-admin words a value it refuses or stores with a warning: a file to be written named
// with a trailing "/", an empty name, an empty filter, a number out of its range, a pattern entry
// and a sync folder that is not there. Each refusal exits 2 with one line that names the option and
// says what it takes, and stores nothing; each warning goes to standard error with the program's
// prefix.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/RunProgramWithInput.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kGuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// "@B" in an argument stands for the base folder, "@T" for the tree.
std::vector<std::string> Expanded(std::vector<std::string> arguments, const AcceptanceHome& home)
{
    for (std::string& argument : arguments)
        for (const auto& mark :
             {std::make_pair(std::string("@B"), home.Base()), std::make_pair(std::string("@T"), home.Tree())})
            for (size_t at = argument.find(mark.first); at != std::string::npos; at = argument.find(mark.first, at))
            {
                argument.replace(at, mark.first.size(), mark.second);
                at += mark.second.size();
            }
    return arguments;
}
}  // namespace

// A mistake on the line is refused before anything is looked up or stored: exit 2, the first line
// of standard error exactly as below ("@B" the base folder), nothing new below the base folder.
TEST(AcceptanceAdminValueWords, AValueOfTheWrongFormIsRefusedNamingTheOptionAndWhatItTakes)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        // The document vm-mount write makes is a file: a "/" after its name is a mistake whether
        // or not the file is there yet, as for every option that takes a file; one not there yet
        // is not said to name a file.
        {"new document, trailing /",
         {"vm-mount", "write", "--file", "@B/m.xml/", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk", "/=@T"},
         "--file [@B/m.xml/] ends in \"/\", which names a folder: a file name cannot end in \"/\"; "
         "write it without the trailing /"},
        {"new document, two slashes",
         {"vm-mount", "write", "--file", "@B/m.xml//", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk", "/=@T"},
         "--file [@B/m.xml//] ends in \"/\", which names a folder: a file name cannot end in \"/\"; "
         "write it without the trailing /"},
        {"new document in a folder not there, trailing /",
         {"vm-mount", "write", "--file", "@B/new/m.xml/", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk",
          "/=@T"},
         "--file [@B/new/m.xml/] ends in \"/\", which names a folder: a file name cannot end in \"/\"; "
         "write it without the trailing /"},
        // An empty name is said to be empty, with the option that has it.
        {"empty VM name",
         {"vm-mount", "write", "--file", "@B/m.xml", "--policy", "7", "--vm-name", "", "--vm-guid", kGuid, "--disk", "/=@T"},
         "--vm-name is empty: it takes a name without control characters"},
        {"empty document name",
         {"vm-mount", "write", "--file", "", "--policy", "7", "--vm-name", "g1", "--vm-guid", kGuid, "--disk", "/=@T"},
         "--file is empty: it takes a file name without control characters"},
        {"empty data mover", {"archive-manager", "job", "--job", "5", "--data-mover", ""},
         "--data-mover is empty: it takes a name without control characters"},
        // An empty filter entry is said so once, with no cause repeating it.
        {"empty filter", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter", ""},
         "filters takes paths or patterns (? * ** [set], \\ escapes the next character), not an empty entry"},
        {"empty filter added", {"subclient", "edit", "--app", "2:17", "--add", "filters", ""},
         "filters takes paths or patterns (? * ** [set], \\ escapes the next character), not an empty entry"},
        // A number out of range is refused with the range in words.
        // A control host id names the same control host in both commands that take one.
        {"control host id 0", {"controlhost", "add", "--id", "0", "--user", "u", "--url", "http://x", "--password-stdin"},
         "--id of controlhost add takes a whole number from 1 to 4294967295, not [0]"},
        {"control host id above 32 bits",
         {"controlhost", "add", "--id", "4294967296", "--user", "u", "--url", "http://x", "--password-stdin"},
         "--id of controlhost add takes a whole number from 1 to 4294967295, not [4294967296]"},
        {"secondary copy's control host id 0",
         {"filer", "add", "--array", "fas1", "--name", "vol1", "--source", "@T", "--path", "/vol/vol1", "--secondary-array", "fas2",
          "--secondary-name", "vol1_dr", "--secondary-path", "/vol/vol1_dr", "--control-host-id", "0"},
         "--control-host-id of filer add takes a whole number from 1 to 2147483647, not [0]"},
        {"secondary copy's control host id above 31 bits",
         {"filer", "add", "--array", "fas1", "--name", "vol1", "--source", "@T", "--path", "/vol/vol1", "--secondary-array", "fas2",
          "--secondary-name", "vol1_dr", "--secondary-path", "/vol/vol1_dr", "--control-host-id", "2147483648"},
         "--control-host-id of filer add takes a whole number from 1 to 2147483647, not [2147483648]"},
        {"reference time 0", {"proxyclient", "add", "--host", "h1", "--root", "@T", "--reference-time", "0"},
         "--reference-time of proxyclient add takes Unix seconds, a whole number from 1 to 9223372036854775807, not [0]"},
        {"reference time too large",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--reference-time", "9223372036854775808"},
         "--reference-time of proxyclient add takes Unix seconds, a whole number from 1 to 9223372036854775807, not "
         "[9223372036854775808]"},
        {"ad-hoc failure code too large", {"adhoc-query", "add", "--query", "q", "--fail", "4294967296"},
         "--fail of adhoc-query add takes an error code, a whole number from 1 to 4294967295, not [4294967296]"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::set<std::string> before = AcceptanceHome::TreePaths(home.Base());
        EXPECT_EQ(2, home.AdminOfCase(index, Expanded(c.arguments, home))) << home.Err();
        const std::string said = "skerro-admin: " + Expanded({c.said}, home)[0];
        EXPECT_EQ(0u, home.Err().find(said + "\nRun \"skerro-admin ")) << "expected [" << said << "] first in\n"
                                                                       << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Empty filter entry")) << home.Err();
        EXPECT_EQ("", home.Out());
        std::set<std::string> after = AcceptanceHome::TreePaths(home.Base());
        for (auto it = after.begin(); it != after.end();)
            it = it->compare(0, home.Home().size() + 4, home.Home() + "/Log") == 0 ? after.erase(it) : std::next(it);
        for (auto it = before.begin(); it != before.end(); ++it)
            after.erase(*it);
        EXPECT_TRUE(after.empty()) << *after.begin();
    }
}

// The largest control host id is taken by both commands that take one: the control host is
// stored under it, and a secondary copy names it.
TEST(AcceptanceAdminValueWords, TheLargestControlHostIdIsTakenByBothCommands)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    std::string out, err;
    EXPECT_EQ(0, RunProgramWithInput({SKERRO_ADMIN_PROGRAM, "controlhost", "add", "--id", "2147483647", "--user", "u", "--url",
                                      "http://x", "--password-stdin"},
                                     "pw\n", out, err))
        << err;
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/Server/controlhosts/2147483647.json"));
    EXPECT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", home.Tree(), "--path", "/vol/vol1",
                             "--secondary-array", "fas2", "--secondary-name", "vol1_dr", "--secondary-path", "/vol/vol1_dr",
                             "--control-host-id", "2147483647"}))
        << home.Err();
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Home() + "/Filer/filer.json"), "\"controlHostId\": \"2147483647\""));
}

// What skerro-admin tells about a value it stores goes to standard error with the prefix of every
// warning, and standard output says only what was stored: a pattern entry, and a sync folder that
// is not there on this host (kept, as a content path is).
TEST(AcceptanceAdminValueWords, AWarningAboutAStoredValueGoesToStandardErrorWithThePrefix)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* warned;  // "" with the control's value: nothing on standard error
        std::vector<std::string> control;
        const char* stored;  // below the agent home
    } cases[] = {
        {"filter pattern", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter", "keep[1]"},
         "skerro-admin: warning: filters entry [keep[1]] holds pattern characters: it leaves out every path the pattern "
         "matches, and the path named exactly so too.\n",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter", "@T/old"},
         "/Server/subclients"},
        {"sync folder not there", {"sync", "set", "--app", "2:17", "--folder", "1=@B/later"},
         "skerro-admin: warning: --folder [@B/later] does not exist on this host; the subclient keeps it (a file system "
         "may be mounted there later)\n",
         {"sync", "set", "--app", "2:17", "--folder", "1=@T"}, "/Server/sync"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool bControl : {false, true})
        {
            AcceptanceHome home;
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            // The scan reads sync folders of a laptop only; that is said otherwise.
            ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
            ASSERT_EQ(0, home.Admin(Expanded(bControl ? c.control : c.arguments, home))) << home.Err();
            EXPECT_EQ(bControl ? std::string() : Expanded({c.warned}, home)[0], home.Err());
            EXPECT_FALSE(Contains(home.Out(), "warning")) << home.Out();
            EXPECT_FALSE(Contains(home.Out(), "pattern")) << home.Out();
            EXPECT_NE("", home.Out());
            EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + c.stored)) << c.stored;
        }
    }
}
