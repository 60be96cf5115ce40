/*
 * Adds file systems of a storage array to a fixture file, or removes them, as told by one command
 * line. Run parses the line into m_line, tidies the paths and hands over to Add or Remove, which
 * read their options from there. Both load the fixture through LoadFiler, change the raw record in
 * memory and write it back whole through Save. Mistakes that show on the line itself are mostly
 * answered with the usage exit code before the home or the fixture is touched; conflicts with what
 * is stored are answered as failures, with nothing saved.
 */
#include "Platform/Config/CAdminFilerCommand.h"

#include <algorithm>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Filer/CFilerFixture.h"

namespace
{
typedef CServerFixtures::Record Record;

// Serves one command: m_line is empty until Run has parsed into it, so the other methods that read
// options depend on Run having come first.
class CFilerCommand
{
public:
    CFilerCommand(CAdminHomeCheck& home, std::ostream& out, std::ostream& err) : m_home(home), m_out(out), m_err(err) {}

    int Run(const std::vector<std::string>& args)
    {
        std::string problem;
        if (!m_line.Parse(args, "filer",
                          {{"add", {{"--array"}, {"--name"}, {"--source"}, {"--path"}, {"--form"}, {"--flex-group"},
                                    {"--snapdiff"}, {"--volume-from-index"}, {"--secondary-array"}, {"--secondary-name"},
                                    {"--secondary-path"}, {"--control-host-id"}}},
                           {"remove", {{"--array"}, {"--name"}}}},
                          problem))
            return Usage(problem);
        // Done before Add compares folders, since that comparison is by exact text: "/data/vol1/"
        // becomes "/data/vol1" and so matches an entry stored without the slash. A slash after
        // something that is not a folder ends with exit 1, not 2.
        const std::string notAFolder = m_line.DropFolderSlash("--source");
        if (!notAFolder.empty())
            return Fail(notAFolder);
        // Paths on the array: not looked up on this host.
        (void)m_line.DropFolderSlash("--path", CAdminCommandLine::eWholeValue, false);
        (void)m_line.DropFolderSlash("--secondary-path", CAdminCommandLine::eWholeValue, false);
        // Parse accepts no other sub-command than these two, so whatever is not "add" is "remove".
        return m_line.Sub() == "add" ? Add() : Remove();
    }

private:
    int Usage(const std::string& problem) { return m_line.Usage(m_err, problem); }
    int Fail(const std::string& problem, const CZuError& cause = CZuError()) { return CAdminCommandLine::Fail(m_err, problem, cause); }
    bool Has(const char* name) const { return m_line.Has(name); }
    std::string Get(const char* name, const std::string& def = "") const { return m_line.Get(name, def); }

    // Names of arrays and file systems travel inside the snapshot metadata texts ("a|fs|snap|path",
    // "{ArrayName:a,FileSystem:f,...}"): letters, digits, "_", "-" and "." only.
    static bool CheckName(const char* option, const std::string& value, std::string& problem)
    {
        // The empty test is needed because all_of is true for an empty range. The cast to unsigned
        // char is needed because isalnum is undefined for negative values, which bytes above 127
        // can be where char is signed.
        const bool ok = !value.empty() && value.size() <= 255 && std::all_of(value.begin(), value.end(), [](char c) {
            return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        });
        if (!ok)
            problem = std::string(option) + " takes a name of letters, digits, \"_\", \"-\" and \".\" (at most 255), not [" +
                      value + "]";
        return ok;
    }

    // An array-side path: absolute, canonical, and without the separators of the metadata texts.
    static bool CheckArrayPath(const char* option, const std::string& value, std::string& problem)
    {
        // The tests run from the plainest to the strictest, and the first that fails words the
        // problem: "vol/vol1" fails for not being absolute, "/vol/a:b" for its ":". A path that
        // merely differs from its canonical form is refused with that form shown, not rewritten
        // silently.
        std::string canonical, why;
        if (value.empty() || value[0] != '/')
            problem = std::string(option) + " takes an absolute path on the array, such as /vol/vol1, not [" + value + "]";
        else if (value.find_first_of("|{},:") != std::string::npos ||
                 std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            problem = std::string(option) + " [" + value + "] holds a character the snapshot metadata cannot carry (|{},: or a control character)";
        else if (!CCanonicalPath::Make(value, CCanonicalPath::eContentForm, canonical, why))
            problem = std::string(option) + " [" + value + "] is refused: " + why;
        else if (canonical != value)
            problem = std::string(option) + " [" + value + "] is not in canonical form: write it as [" + canonical + "]";
        // Success is read from problem, so the caller must pass it in empty. Add's chains of
        // checks keep to this by stopping at the first refusal.
        return problem.empty();
    }

    // The folder on this machine that the file system stands for.
    static bool CheckSource(const std::string& value, std::string& problem)
    {
        // This method itself bars just the line feed, not the "|{},:" that CheckArrayPath refuses,
        // as this is a folder on this machine and not an array path. Here too problem must come in
        // empty.
        std::string canonical, why;
        if (value.empty() || value[0] != '/')
            problem = "--source takes the absolute path of the folder the file system holds, not [" + value + "]";
        else if (value.find('\n') != std::string::npos)
            problem = "--source cannot hold a line feed";
        else if (!CCanonicalPath::Make(value, CCanonicalPath::eContentForm, canonical, why))
            problem = "--source [" + value + "] is refused: " + why;
        else if (canonical != value)
            problem = "--source [" + value + "] is not in canonical form: write it as [" + canonical + "]";
        return problem.empty();
    }

    // A yes/no option, stored as the fixture's "true" or "false".
    bool Flag(const char* option, bool def, std::string& stored, std::string& problem) const
    {
        // Words match exactly, including case: "yes" is taken, "Yes" is refused.
        static const std::pair<const char*, bool> kWords[] = {{"true", true}, {"yes", true},  {"on", true},  {"1", true},
                                                              {"false", false}, {"no", false}, {"off", false}, {"0", false}};
        // An absent option becomes the word for its default and goes through the same table. So
        // --snapdiff left out, with default true, stores "true", and "--flex-group on" stores
        // "true" as well. On a refusal stored is left untouched.
        const std::string value = Get(option, def ? "true" : "false");
        for (const auto& word : kWords)
            if (value == word.first)
            {
                stored = word.second ? "true" : "false";
                return true;
            }
        problem = std::string(option) + " takes yes or no (true/false, on/off, 1/0), not [" + value + "]";
        return false;
    }

    // The file as it is (empty when there is none) and what the catalog's reader makes of it; the
    // agent home is checked first.
    int LoadFiler(Record& record, CFilerFixture& filer)
    {
        if (int r = m_home.Run())
            return r;
        const std::string file = CFilerFixture::FileOf();
        // The fixture is read twice for two uses: record is the raw tree that gets changed and
        // saved, filer the parsed form that Add searches for conflicts. With no file yet the
        // answer is kDone, so the first add starts from the empty objects the callers pass in.
        CZuError e = CServerFixtures::Load(file, record);
        if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return CAdminCommandLine::kDone;
        // The second load runs only if the first succeeded, and e holds whichever error came up.
        // Stopping here keeps Save from overwriting a file whose content could not be understood.
        if (e.IsError() || (e = CFilerFixture::Load(filer)).IsError())
            return Fail("cannot change the storage array: " + CAdminCommandLine::Said(e) +
                        " (correct or remove the file; nothing was changed)", e);
        return CAdminCommandLine::kDone;
    }

    // Checks the whole line first, then loads the fixture, looks for conflicts, and appends the
    // entry last. Keep that order: the conflict checks need the loaded fixture, and the list must
    // not grow before they pass.
    int Add()
    {
        std::string problem;
        for (const char* required : {"--array", "--name", "--source", "--path"})
            if (!Has(required))
                return Usage("filer add needs --array, --name, --source and --path");
        const std::string form = Get("--form", "pipe");
        std::string flexGroup, snapDiff, volumeFromIndex;
        // The chain stops at the first refusal, so problem speaks of one option. The three Flag
        // calls also fill in the defaults: snapDiff "true", the other two "false".
        if (!CheckName("--array", Get("--array"), problem) || !CheckName("--name", Get("--name"), problem) ||
            !CheckSource(Get("--source"), problem) || !CheckArrayPath("--path", Get("--path"), problem) ||
            !Flag("--flex-group", false, flexGroup, problem) || !Flag("--snapdiff", true, snapDiff, problem) ||
            !Flag("--volume-from-index", false, volumeFromIndex, problem))
            return Usage(problem);
        if (form != "pipe" && form != "brace")
            return Usage("--form takes pipe (snapshot engine 3) or brace (snapshot engine 39), not [" + form + "]");
        // Any one of the three options announces a secondary copy, and then all three are
        // required.
        const bool secondary = Has("--secondary-array") || Has("--secondary-name") || Has("--secondary-path");
        if (secondary && !(Has("--secondary-array") && Has("--secondary-name") && Has("--secondary-path")))
            return Usage("a secondary copy needs --secondary-array, --secondary-name and --secondary-path");
        if (Has("--control-host-id") && !secondary)
            return Usage("--control-host-id belongs to a secondary copy (--secondary-array, --secondary-name, --secondary-path)");
        // GetWhole leaves this untouched when the option is absent and accepts nothing below 1, so
        // a stored 0 means that no control host was given.
        unsigned long long controlHost = 0;
        if (secondary)
        {
            if (!CheckName("--secondary-array", Get("--secondary-array"), problem) ||
                !CheckName("--secondary-name", Get("--secondary-name"), problem) ||
                !CheckArrayPath("--secondary-path", Get("--secondary-path"), problem))
                return Usage(problem);
            if (!m_line.GetWhole("--control-host-id", 1, CServerFixtures::kMaxSecondaryControlHostId, controlHost, problem))
                return Usage(problem);
            // Both parts must be equal to be refused: beside a1/vol1, a secondary a1/vol2 or
            // a2/vol1 passes. The name check further down compares with stored file systems, not
            // these two with each other, so it would miss this.
            if (Get("--secondary-array") == Get("--array") && Get("--secondary-name") == Get("--name"))
                return Usage("the secondary copy needs another array or name than the file system itself");
        }

        Record record;
        CFilerFixture filer;
        if (int r = LoadFiler(record, filer))
            return r;
        const std::string notAFolder = CAdminMissingPath::NotAFolder("--source", Get("--source"));
        if (!notAFolder.empty())
            return Fail(notAFolder);
        // A name stands for one file system, and a folder is held by one file system.
        for (const CFilerFixture::SFileSystem& fs : filer.fileSystems)
            if (fs.strSource == Get("--source"))
                return Fail("folder [" + Get("--source") + "] is already held by file system " + fs.primary.strArray + "/" +
                            fs.primary.strName + " (skerro-admin filer remove takes it away)");
        // A secondary copy takes up a name as well, so both new names are looked up before either
        // is stored.
        std::vector<std::pair<std::string, std::string>> names = {{Get("--array"), Get("--name")}};
        if (secondary)
            names.emplace_back(Get("--secondary-array"), Get("--secondary-name"));
        for (const auto& name : names)
            if (const CFilerFixture::SFileSystem* fs = filer.FileSystemNamed(name.first, name.second))
                return Fail("the array already names a file system " + name.first + "/" + name.second + " (of folder [" +
                            fs->strSource + "])");

        // Keys with a dot are paths in the tree: "secondary.array" becomes the key "array" inside
        // a child "secondary", which exists only when a secondary copy was given.
        Record entry;
        entry.put("array", Get("--array"));
        entry.put("name", Get("--name"));
        entry.put("source", Get("--source"));
        entry.put("path", Get("--path"));
        entry.put("form", form);
        entry.put("flexGroup", flexGroup);
        entry.put("snapDiff", snapDiff);
        entry.put("volumeFromIndex", volumeFromIndex);
        if (secondary)
        {
            entry.put("secondary.array", Get("--secondary-array"));
            entry.put("secondary.name", Get("--secondary-name"));
            entry.put("secondary.path", Get("--secondary-path"));
            entry.put("secondary.controlHostId", std::to_string(controlHost));
        }
        // Must stay a reference into record: with a copy, the push_back below would be lost and
        // Save would write the old list. The child is created when the fixture has no list yet.
        Record& list = record.get_child_optional("fileSystems") ? record.get_child("fileSystems")
                                                                : record.put_child("fileSystems", Record());
        // The empty key is how a property tree marks an element of a list.
        list.push_back(std::make_pair("", entry));
        if (int r = Save(record))
            return r;
        m_out << "file system " << Get("--array") << "/" << Get("--name") << " holds " << Get("--source") << " (in "
              << CFilerFixture::FileOf() << ")\n";
        // Comes after the save and leaves the exit code at kDone: a folder that is not there yet
        // is worth a warning, not a refusal.
        CAdminMissingPath::Warn(m_err, "--source", Get("--source"),
                                "the file system keeps it, and a catalog of it cannot walk the folder until it is there");
        return CAdminCommandLine::kDone;
    }

    // Finds the entry by the file system's own array and name in the raw record; the names of a
    // secondary copy are not compared, so giving those does not find it.
    int Remove()
    {
        if (!Has("--array") || !Has("--name"))
            return Usage("filer remove needs --array and --name");
        Record record;
        CFilerFixture filer;
        if (int r = LoadFiler(record, filer))
            return r;
        // An optional reference into record, so erasing through it changes the tree that Save
        // writes.
        auto list = record.get_child_optional("fileSystems");
        if (list)
            for (auto it = list->begin(); it != list->end(); ++it)
                if (it->second.get<std::string>("array", "") == Get("--array") &&
                    it->second.get<std::string>("name", "") == Get("--name"))
                {
                    // Erasing invalidates the iterator; both ways out below return, so the loop
                    // never advances it.
                    list->erase(it);
                    if (int r = Save(record))
                        return r;
                    m_out << "file system " << Get("--array") << "/" << Get("--name") << " removed\n";
                    return CAdminCommandLine::kDone;
                }
        // Reached when no entry matches, and also when the fixture or its list does not exist.
        return Fail("no file system " + Get("--array") + "/" + Get("--name") + " in " + CFilerFixture::FileOf());
    }

    // Writes the whole tree, not just the changed entry. Add and Remove report success only after
    // this has answered kDone.
    int Save(const Record& record)
    {
        CZuError e = CServerFixtures::Save(CFilerFixture::FileOf(), record);
        if (e.IsError())
            return Fail("cannot store the storage array: " + CAdminCommandLine::Said(e), e);
        return CAdminCommandLine::kDone;
    }

    // The home and both streams belong to the caller and must outlive this object.
    CAdminHomeCheck& m_home;
    std::ostream& m_out;
    std::ostream& m_err;
    CAdminCommandLine m_line;
};
}  // namespace

int CAdminFilerCommand::Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    // A fresh object for each call, so no options carry over from one command to the next.
    return CFilerCommand(home, out, err).Run(arguments);
}
