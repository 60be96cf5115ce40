/*
 * Picks the folder below which the archiving test trees are made and remembers it for the process.
 * Candidates are tried in order of preference; each must lie outside the built-in stub filters and
 * the agent home, belong to this user and be closed to writing by others. The helpers report by
 * string: an empty one means no objection, any other is the reason, and Choose joins the reasons
 * into one message when no candidate is left.
 */
#include "support/CArchiveTreeRoot.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Scan/Brindle/CStubFilterRules.h"

namespace
{
// `path` itself, or a folder below it.
bool IsAtOrBelow(const std::string& path, const std::string& folder)
{
    // Without this an empty folder would match every absolute path, since the character at index 0
    // is "/".
    if (folder.empty())
        return false;
    // The general test below cannot handle "/": for "/t" it would look for a second "/" at index
    // 1.
    if (folder == "/")
        return true;
    // The character after the prefix must be "/", so "/home/agent2" is not below "/home/agent".
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The path as written (without "." and ".." and a trailing "/") and the path it resolves to.
std::vector<std::string> Spellings(const std::string& path)
{
    // The lexical form comes first, and Choose relies on that: "/a/./b/../c/" becomes "/a/c". The
    // resolved form is added only when it differs; weakly_canonical also accepts a path whose last
    // parts do not exist yet.
    std::vector<std::string> spellings;
    std::string lexical = std::filesystem::path(path).lexically_normal().string();
    while (lexical.size() > 1 && lexical.back() == '/')
        lexical.pop_back();
    spellings.push_back(lexical);
    std::error_code error;
    const std::string resolved = std::filesystem::weakly_canonical(path, error).string();
    if (!error && !resolved.empty() && resolved != lexical)
        spellings.push_back(resolved);
    return spellings;
}

std::string CoveringPattern(const std::string& folder)
{
    for (const char* pattern : CStubFilterRules::kBuiltInStubFilters)
    {
        // A set of its own for each pattern, so that a match can be traced to the pattern that
        // made it. A pattern that cannot be read counts as covering the folder, which rejects it
        // rather than guessing.
        CFilterSet set;
        if (set.AddFilter(pattern).IsError())
            return std::string(pattern) + " (a built-in stub filter this test support cannot read)";
        // The folder, a folder of a tree below it and a plain file in that tree.
        if (set.IsIn(folder, true) || set.IsIn(folder + "/tree", true) || set.IsIn(folder + "/tree/file.dat", false))
            return pattern;
    }
    return std::string();
}

// Why a folder cannot hold trees: covered by a stub filter or inside the agent home; empty when it can.
std::string Unreachable(const std::string& folder)
{
    const std::string pattern = CArchiveTreeRoot::CoveringStubFilter(folder);
    if (!pattern.empty())
        return "the built-in stub filter \"" + pattern + "\" covers it";
    // Both spellings of the folder are held against both of the home, so a symbolic link on either
    // side does not hide that one lies in the other.
    const std::vector<std::string> homes = Spellings(CAgentHome::Root());
    for (const std::string& spelling : Spellings(folder))
        for (const std::string& home : homes)
            if (IsAtOrBelow(spelling, home))
                return "it lies in the agent home " + home;
    return std::string();
}

// Why an existing folder is not fit to be the root; empty when it is.
std::string Unfit(const std::string& folder)
{
    // lstat, not stat, so that a link is seen as a link and not as the folder it points to.
    struct stat status = {};
    if (lstat(folder.c_str(), &status) != 0)
        return std::string("cannot be examined: ") + strerror(errno);
    if (S_ISLNK(status.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return "is no folder";
    if (status.st_uid != geteuid())
        return "belongs to uid " + std::to_string(status.st_uid) + ", not to this user (uid " + std::to_string(geteuid()) + ")";
    // Write permission for group or others is refused whatever the other bits are: 0711 passes,
    // 0775 does not.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
    {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return std::string("others may write to it (mode ") + mode + ")";
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::string("is not writable: ") + strerror(errno);
    return std::string();
}

// Why another account cannot pass through to `folder` (a folder on the way without search
// permission for others); empty when it can.
std::string ClosedToOthers(const std::string& folder)
{
    // Checks each step from the top, the folder itself included: for "/srv/a" first "/srv", then
    // "/srv/a". Here stat follows links, because what counts is the folder that is really passed
    // through.
    std::string way;
    for (const std::string& part : FXString::Split(folder, "/"))
    {
        if (part.empty())
            continue;
        way += "/" + part;
        struct stat status = {};
        if (stat(way.c_str(), &status) != 0)
            return way + " cannot be examined: " + strerror(errno);
        if (!(status.st_mode & S_IXOTH))
            return "other accounts cannot pass through " + way;
    }
    return std::string();
}

// Makes `folder` (mode 0700) and its missing parents; the reason when it cannot be had.
std::string MakeFolder(const std::string& folder)
{
    std::error_code error;
    // An error here is not looked at, since a missing parent makes the mkdir below fail with a
    // reason.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    // A folder left by an earlier run is accepted and keeps its mode, so Unfit judges it like a
    // new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("cannot be made: ") + strerror(errno);
    return Unfit(folder);
}

// The root of the process. A private root made in a shared folder is removed by the process that
// made it when it ends (not by a forked child that exits).
struct SChoice
{
    explicit SChoice(bool bForOtherAccounts)
    {
        // Runs after the member initializers, so `problem` and `bPrivate` already hold their
        // defaults when Choose writes to them.
        root = CArchiveTreeRoot::Choose(CArchiveTreeRoot::Candidates(), problem, &bPrivate, bForOtherAccounts);
    }
    ~SChoice()
    {
        std::error_code ignored;
        if (bPrivate && !root.empty() && getpid() == owner)
            std::filesystem::remove_all(root, ignored);
    }
    SChoice(const SChoice&) = delete;
    SChoice& operator=(const SChoice&) = delete;

    std::string root;
    std::string problem;
    bool bPrivate = false;
    pid_t owner = getpid();
};

const SChoice& Chosen(bool bForOtherAccounts)
{
    // Both choices are made on the first call, whichever is asked for, and stay fixed afterwards.
    // When the same plain folder wins both, the second choice has set it to mode 0711, which Unfit
    // still accepts.
    static const SChoice choice(false);
    static const SChoice shared(true);
    return bForOtherAccounts ? shared : choice;
}
}  // namespace

std::string CArchiveTreeRoot::CoveringStubFilter(const std::string& folder)
{
    // A filter that covers only the resolved path counts too, so a link cannot lead the trees into
    // a covered folder unnoticed.
    for (const std::string& spelling : Spellings(folder))
    {
        const std::string pattern = CoveringPattern(spelling);
        if (!pattern.empty())
            return pattern;
    }
    return std::string();
}

std::vector<CArchiveTreeRoot::Candidate> CArchiveTreeRoot::Candidates()
{
    // A root named in the environment is the sole candidate: if it is unfit, the choice fails with
    // its reason instead of falling back to another folder. Unset and empty are treated alike.
    const char* chosen = getenv("SKERRO_ARCHIVE_TREE_ROOT");
    if (chosen && *chosen)
        return {Candidate{chosen, false, "SKERRO_ARCHIVE_TREE_ROOT"}};
    std::vector<Candidate> candidates = {Candidate{SKERRO_ARCHIVE_TREE_ROOT, false, "the build folder"}};
    const char* home = getenv("HOME");
    if (home && *home)
        candidates.push_back(Candidate{std::string(home) + "/.cache/skerro-archive-trees", false, "HOME"});
    // Only root gets these. They are marked private because they are shared folders: a new folder
    // is made inside, and their own mode and owner are left alone.
    if (geteuid() == 0)
        for (const char* shared : {"/srv", "/mnt"})
            candidates.push_back(Candidate{shared, true, "a folder of the system"});
    return candidates;
}

std::string CArchiveTreeRoot::Choose(const std::vector<Candidate>& candidates, std::string& problem, bool* pbPrivate,
                                     bool bForOtherAccounts)
{
    problem.clear();
    if (pbPrivate)
        *pbPrivate = false;
    for (const Candidate& candidate : candidates)
    {
        // Each step below runs only while `reason` is empty, so the first objection is the one
        // reported.
        std::string reason;
        if (candidate.folder.empty() || candidate.folder[0] != '/')
            reason = "is no absolute path";
        if (reason.empty())
            reason = Unreachable(candidate.folder);
        if (reason.empty() && !candidate.bPrivate)
        {
            // The order matters: the folder must exist before its mode is changed, and
            // ClosedToOthers checks the folder itself, which is made with mode 0700 and would fail
            // before the chmod.
            reason = MakeFolder(candidate.folder);
            // Other accounts may pass through the root, never write to it.
            if (reason.empty() && bForOtherAccounts && chmod(candidate.folder.c_str(), 0711) != 0)
                reason = std::string("cannot be opened to other accounts: ") + strerror(errno);
            if (reason.empty() && bForOtherAccounts)
                reason = ClosedToOthers(candidate.folder);
            if (reason.empty())
            {
                // Drops the objections to earlier candidates, so `problem` has text only when no
                // root was found.
                problem.clear();
                return Spellings(candidate.folder).front();
            }
        }
        if (reason.empty() && candidate.bPrivate)
        {
            // The new folder is checked again under its own name. Each condition stores its reason
            // as it is tested, and the first that objects ends in rmdir, so no rejected folder
            // stays behind. On success the caller learns through `pbPrivate` that the folder is
            // its own to remove.
            std::string pattern = Spellings(candidate.folder).front() + "/skerro-archive-trees-XXXXXX";
            if (!mkdtemp(&pattern[0]))
                reason = std::string("no private folder can be made in it: ") + strerror(errno);
            else if (!(reason = Unreachable(pattern)).empty() || !(reason = Unfit(pattern)).empty() ||
                     (bForOtherAccounts && chmod(pattern.c_str(), 0711) != 0 && !(reason = strerror(errno)).empty()) ||
                     (bForOtherAccounts && !(reason = ClosedToOthers(pattern)).empty()))
                rmdir(pattern.c_str());
            else
            {
                if (pbPrivate)
                    *pbPrivate = true;
                problem.clear();
                return pattern;
            }
        }
        // Collects entries such as "HOME /h/.cache/skerro-archive-trees: is a symbolic link",
        // parted by "; ".
        problem += (problem.empty() ? "" : "; ") + candidate.origin + " " + candidate.folder + ": " + reason;
    }
    problem = "no folder for the archiving test trees that the archiving rules reach (" + problem +
              "). Set SKERRO_ARCHIVE_TREE_ROOT to a folder of this user outside the agent home and outside the "
              "folders that the built-in stub filters cover (/usr, /tmp, /var, /opt, /etc and the other system folders)";
    return std::string();
}

// The reference stays valid until the static choices are destroyed at exit.
const std::string& CArchiveTreeRoot::Get(bool bForOtherAccounts) { return Chosen(bForOtherAccounts).root; }

const std::string& CArchiveTreeRoot::Problem(bool bForOtherAccounts) { return Chosen(bForOtherAccounts).problem; }
