/*
 * Edits the index server fixture as a property tree: each sub-command checks its options, loads
 * the stored record, changes the parts named on the line and saves the whole record again. Option
 * mistakes are answered before Load, which is also where the agent home is checked, so a malformed
 * line touches nothing. Roles hold nodes and nodes hold collections, each found or made by Member,
 * while host names lie apart in a "hosts" map keyed by node. Options left out keep their stored
 * values.
 */
#include "Platform/Config/CAdminIndexServerCommand.h"

#include <sys/stat.h>

#include <algorithm>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/IndexServer/CIndexServerFixture.h"

namespace
{
typedef CServerFixtures::Record Record;
typedef CAdminCommandLine Line;

const char* const kRoleFailures[] = {"collectionName", "startBackup", "nodeList", "init", "none"};
const char* const kCollectionFailures[] = {"init", "list", "none"};

template <size_t N>
bool IsOneOf(const std::string& value, const char* const (&allowed)[N])
{
    // The comparison is between a std::string and a C string, so it goes by content and not by
    // pointer.
    return std::find_if(std::begin(allowed), std::end(allowed), [&](const char* a) { return value == a; }) !=
           std::end(allowed);
}

template <size_t N>
std::string Listed(const char* const (&allowed)[N])
{
    std::string text;
    // The separator depends on the position: none before the first, " or " before the last, a
    // comma otherwise. The three collection failures come out as "init, list or none".
    for (size_t i = 0; i < N; ++i)
        text += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(allowed[i]);
    return text;
}

// The element of the array `list` of `parent` whose `key` is `value`; made at the end when missing.
Record& Member(Record& parent, const std::string& list, const std::string& key, const std::string& value)
{
    // The list is made on demand, so a record that was just created or loaded from nothing needs
    // no preparation.
    if (!parent.get_child_optional(list))
        parent.put_child(list, Record());
    Record& array = parent.get_child(list);
    // The first match wins, and an element without the key reads as an empty text. The returned
    // reference lies inside the parent's tree, so what the caller puts there is part of the record
    // that gets saved.
    for (auto& entry : array)
        if (entry.second.get<std::string>(key, "") == value)
            return entry.second;
    Record element;
    element.put(key, value);
    // Elements of an array have an empty key in a property tree; a named key would turn the list
    // into an object when written as JSON.
    array.push_back(std::make_pair("", element));
    return array.back().second;
}

// A "fail" value: "none" removes it.
void SetFailure(Record& record, const std::string& failure)
{
    // Erasing a key that is not there does nothing, so "none" is also fine for a record without a
    // failure.
    if (failure == "none")
        record.erase("fail");
    else
        record.put("fail", failure);
}

bool CheckRole(const std::string& role, std::string& problem)
{
    // The content of a subclient names a role between "%" signs ("/%R1%").
    if (!Line::IsPlainText(role) || role.find('%') != std::string::npos)
    {
        problem = "a role name is a text without \"%\" and control characters, not [" + role + "]";
        return false;
    }
    return true;
}

bool CheckNode(const std::string& node, std::string& problem)
{
    if (!Line::IsPlainText(node) || !CServerFixtures::IsValidName(node))
    {
        problem = "a node client is a client name (no \"/\", control characters, \".\" or \"..\"), not [" + node + "]";
        return false;
    }
    return true;
}

bool CheckHost(const std::string& host, std::string& problem)
{
    if (!Line::IsPlainText(host) || host.find_first_of(" /") != std::string::npos)
    {
        problem = "a host name has no blanks, \"/\" or control characters, not [" + host + "]";
        return false;
    }
    return true;
}

// The folder a collection's index files lie in: absolute, canonical, and a folder when it exists
// (an index backup reads it; one that is not there yet is kept, with a warning).
bool CheckFolder(const std::string& folder, std::string& problem)
{
    // The emptiness test comes first because the next one reads the first character.
    if (folder.empty() || folder[0] != '/')
    {
        problem = "--folder takes an absolute path, not [" + folder + "]";
        return false;
    }
    std::string canonical, why;
    if (!CCanonicalPath::Make(folder, CCanonicalPath::eContentForm, canonical, why))
    {
        problem = "--folder [" + folder + "] is refused: " + why;
        return false;
    }
    // A path that differs from its canonical form is refused rather than rewritten, and the
    // message shows the form to type. What is stored is therefore exactly what was given.
    if (canonical != folder)
    {
        problem = "--folder [" + folder + "] is not in canonical form: write it as [" + canonical + "]";
        return false;
    }
    return true;
}

// One run of the command: Run parses the line and picks the sub-command, whose methods share the
// parsed line, the streams and the home check.
class CIndexServerEdit
{
public:
    CIndexServerEdit(CAdminHomeCheck& home, std::ostream& out, std::ostream& err) : m_home(home), m_out(out), m_err(err) {}

    int Run(const std::vector<std::string>& args)
    {
        std::string problem;
        // The table gives each sub-command its own options, so "--folder" belongs to "collection"
        // and not to "host". An option added here also has to be handled in the method of its
        // sub-command.
        if (!m_line.Parse(args, "index-server",
                          {{"set", {{"--url"}, {"--fail-delete-state-files"}}},
                           {"role", {{"--name"}, {"--fail"}}},
                           {"collection",
                            {{"--role"}, {"--node"}, {"--name"}, {"--folder"}, {"--host"}, {"--metadata"}, {"--fail"},
                             {"--fail-after"}}},
                           {"host", {{"--node"}, {"--host"}}}},
                          problem))
            return Usage(problem);
        // This comes before any sub-command reads --folder, so CheckFolder and the stored value
        // both see the path as it is after this step. A text that is not empty is the problem to
        // report.
        const std::string notAFolder = m_line.DropFolderSlash("--folder");
        if (!notAFolder.empty())
            return CAdminCommandLine::Fail(m_err, notAFolder);
        if (m_line.Sub() == "set")
            return Set();
        if (m_line.Sub() == "role")
            return Role();
        if (m_line.Sub() == "collection")
            return Collection();
        // The table given to Parse has four sub-commands, and the three others were handled above.
        return Host();
    }

private:
    int Usage(const std::string& problem) const { return m_line.Usage(m_err, problem); }

    int Set()
    {
        std::string problem;
        bool bFailDelete = false;
        if (!m_line.GetTrueFalse("--fail-delete-state-files", bFailDelete, problem))
            return Usage(problem);
        // Presence is tested, not the value: "--fail-delete-state-files false" is a change worth
        // storing, since it can replace an earlier "true".
        if (!m_line.Has("--url") && !m_line.Has("--fail-delete-state-files"))
            return Usage("index-server set needs --url or --fail-delete-state-files");
        const std::string url = m_line.Get("--url");
        if (m_line.Has("--url") && (!Line::IsPlainText(url) || url.find(' ') != std::string::npos))
            return Usage("--url takes an address without blanks or control characters, not [" + url + "]");
        Record record;
        // Load answers zero on success, so any other value is the exit code to pass on, and the
        // record is not to be used.
        if (int r = Load(record))
            return r;
        if (m_line.Has("--url"))
            record.put("url", url);
        if (m_line.Has("--fail-delete-state-files"))
            record.put("failDeleteStateFiles", bFailDelete ? "true" : "false");
        return Save(record, "index server");
    }

    int Role()
    {
        std::string problem;
        // The tests run left to right and stop at the first failure, so the problem text describes
        // the first mistake and CheckRole sees a name that was given.
        if (!m_line.Require({"--name"}, problem) || !CheckRole(m_line.Get("--name"), problem))
            return Usage(problem);
        if (m_line.Has("--fail") && !IsOneOf(m_line.Get("--fail"), kRoleFailures))
            return Usage("--fail of a role takes " + Listed(kRoleFailures) + ", not [" + m_line.Get("--fail") + "]");
        Record record;
        if (int r = Load(record))
            return r;
        // The role is made even without --fail, so naming it is enough to add it. An existing role
        // then stays as it was.
        Record& role = Member(record, "roles", "name", m_line.Get("--name"));
        if (m_line.Has("--fail"))
            SetFailure(role, m_line.Get("--fail"));
        return Save(record, "role " + m_line.Get("--name"));
    }

    int Collection()
    {
        std::string problem;
        bool bMetadata = false;
        unsigned long long ullFailAfter = 0;
        // One chain leaves one problem text, that of the first test to fail. "none" is taken out
        // before --fail-after is read as a number, because it means removing the stored value;
        // numbers go from 0 to UINT32_MAX.
        if (!m_line.Require({"--role", "--node", "--name", "--folder"}, problem) ||
            !CheckRole(m_line.Get("--role"), problem) || !CheckNode(m_line.Get("--node"), problem) ||
            !m_line.GetTrueFalse("--metadata", bMetadata, problem) ||
            (m_line.Get("--fail-after") != "none" && !m_line.GetWhole("--fail-after", 0, UINT32_MAX, ullFailAfter, problem)) ||
            (m_line.Has("--host") && !CheckHost(m_line.Get("--host"), problem)))
            return Usage(problem);
        const std::string name = m_line.Get("--name");
        // The collection's name starts the pseudo path of each of its files.
        if (!Line::IsPlainText(name) || name.find('/') != std::string::npos)
            return Usage("a collection name is a text without \"/\" or control characters, not [" + name + "]");
        if (m_line.Has("--fail") && !IsOneOf(m_line.Get("--fail"), kCollectionFailures))
            return Usage("--fail of a collection takes " + Listed(kCollectionFailures) + ", not [" + m_line.Get("--fail") + "]");
        // This looks at the form of the path and is a usage error. Whether the path is a folder on
        // this host is asked further down, where the answer is a failure instead.
        if (!CheckFolder(m_line.Get("--folder"), problem))
            return Usage(problem);
        Record record;
        if (int r = Load(record))
            return r;
        // This looks at the file system, so it waits until Load has checked the home. It also
        // comes before the record is changed. A folder that does not exist passes here and gets a
        // warning after the save.
        const std::string notAFolder = CAdminMissingPath::NotAFolder("--folder", m_line.Get("--folder"));
        if (!notAFolder.empty())
            return Line::Fail(m_err, notAFolder);
        const std::string node = m_line.Get("--node");
        // Each level is found or made inside the one before. Role R1, node n1 and collection c1
        // give a "roles" element named R1, whose "nodes" element has client n1, whose
        // "collections" element is named c1. The same collection name under another node is a
        // separate entry.
        Record& role = Member(record, "roles", "name", m_line.Get("--role"));
        Record& nodeRecord = Member(role, "nodes", "client", node);
        Record& collection = Member(nodeRecord, "collections", "name", name);
        collection.put("folder", m_line.Get("--folder"));
        if (m_line.Has("--metadata"))
            collection.put("metadata", bMetadata ? "true" : "false");
        if (m_line.Has("--fail"))
            SetFailure(collection, m_line.Get("--fail"));
        // There are three cases: "none" removes the stored number, a number replaces it, and
        // leaving the option out keeps it. Zero is stored like any other number.
        if (m_line.Get("--fail-after") == "none")
            collection.erase("failAfter");
        else if (m_line.Has("--fail-after"))
            collection.put("failAfter", std::to_string(ullFailAfter));
        // A node answers the host-name query with its host: the one given, else its own name.
        boost::property_tree::ptree::path_type hostPath("hosts/" + node, '/');
        // The path is split at "/" instead of the default ".", so node "a.b" is one key under
        // "hosts" and not two levels; this is why a node name must hold no "/". Without --host, a
        // host stored earlier stays, and the node's own name is used only when there is none.
        if (m_line.Has("--host"))
            record.put(hostPath, m_line.Get("--host"));
        else if (!record.get_optional<std::string>(hostPath))
            record.put(hostPath, node);
        if (int r = Save(record, "collection " + name))
            return r;
        // The warning follows the save, so it speaks of a collection that is really stored, and it
        // does not change the exit code.
        CAdminMissingPath::Warn(m_err, "--folder", m_line.Get("--folder"),
                                "the collection keeps it, and an index backup cannot read its index files until it is there");
        return Line::kDone;
    }

    int Host()
    {
        std::string problem;
        if (!m_line.Require({"--node", "--host"}, problem) || !CheckNode(m_line.Get("--node"), problem) ||
            !CheckHost(m_line.Get("--host"), problem))
            return Usage(problem);
        Record record;
        if (int r = Load(record))
            return r;
        const std::string node = m_line.Get("--node");
        // The "/" separator has to match the one used for collections, or a node name with dots
        // would end up under a different key.
        record.put(boost::property_tree::ptree::path_type("hosts/" + node, '/'), m_line.Get("--host"));
        if (int r = Save(record, "host of " + node))
            return r;
        // A backup asks the host of each node a collection names: the host of another node is
        // kept for a collection added later.
        if (!NamesNode(record, node))
            m_err << "skerro-admin: warning: no collection of " << CIndexServerFixture::FixtureFile() << " is on node ["
                  << node << "], so no index backup asks for its host until \"skerro-admin index-server collection --node "
                  << node << "\" adds one\n";
        return Line::kDone;
    }

    static bool NamesNode(const Record& record, const std::string& node)
    {
        // A node counts only when its record has a "collections" list. A role without nodes is
        // passed over, and a record without roles gives false.
        if (auto roles = record.get_child_optional("roles"))
            for (const auto& role : *roles)
                if (auto nodes = role.second.get_child_optional("nodes"))
                    for (const auto& entry : *nodes)
                        if (entry.second.get<std::string>("client", "") == node && entry.second.get_child_optional("collections"))
                            return true;
        return false;
    }

    // The stored fixture, or an empty one when there is none yet; the agent home is checked first.
    int Load(Record& record)
    {
        if (int r = m_home.Run())
            return r;
        CZuError error = CServerFixtures::Load(CIndexServerFixture::FixtureFile(), record);
        // A missing file leaves an empty record to start from. Any other error stops the command,
        // because going on would save a nearly empty record over a fixture that could not be read.
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            return Line::Fail(m_err, Line::Naming(CAdminCommandLine::Said(error), CIndexServerFixture::FixtureFile()), error);
        return Line::kDone;
    }

    int Save(const Record& record, const std::string& what)
    {
        // The record is stored as a whole, so it must be the one Load filled; saving a fresh one
        // would drop the other roles and hosts. The success line is printed only after the store
        // worked.
        CZuError error = CServerFixtures::Save(CIndexServerFixture::FixtureFile(), record);
        if (error.IsError())
            return Line::Fail(m_err, "cannot store " + what + ": " +
                                         Line::Naming(CAdminCommandLine::Said(error), CIndexServerFixture::FixtureFile()), error);
        m_out << what << " stored in " << CIndexServerFixture::FixtureFile() << "\n";
        return Line::kDone;
    }

    CAdminHomeCheck& m_home;
    std::ostream& m_out;
    std::ostream& m_err;
    Line m_line;
};
}  // namespace

int CAdminIndexServerCommand::Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    // The editor lives for this one call, so nothing carries over between runs.
    return CIndexServerEdit(home, out, err).Run(arguments);
}
