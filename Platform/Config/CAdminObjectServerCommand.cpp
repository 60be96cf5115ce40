/*
 * Stores and clears the documents a content-store job is answered with, and installs the query
 * library. Run parses the line and sends add-document to AddDocument; clear and install are
 * finished in Run itself. Mistakes on the line are answered before the home check, and files are
 * changed only after it. AddDocument loads the whole JSON record, changes one entry of its list
 * and saves the whole record back, so other documents keep their place and number.
 */
#include "Platform/Config/CAdminObjectServerCommand.h"

#include <cstdint>
#include <ostream>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CAdminPluginInstaller.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
// A value a collect line "<logical>|<guid>|<flags>|<physical>|<size>" can carry.
bool CheckField(const std::string& option, const std::string& value, bool bPath, std::string& problem)
{
    // The empty test comes first, so value[0] is read only where there is a character. The
    // explicit length 4 keeps the NUL in the set of refused characters: built from the literal
    // alone, the string would end before it and a value holding a NUL would pass.
    if (value.empty() || (bPath && value[0] != '/'))
        problem = option + (bPath ? " needs an absolute path" : " needs a value") + ", not [" + value + "]";
    else if (value.find_first_of(std::string("|\n\r\0", 4)) != std::string::npos)
        problem = option + " [" + value + "] holds \"|\" or a line break, which a collect line cannot carry";
    else
        return true;
    return false;
}

// An option left out is checked too, by the default text the caller passes to Get ("1" or "0").
// The problem is written only on failure.
bool CheckInt32(const std::string& option, const std::string& value, std::string& problem)
{
    long long number = 0;
    if (CAdminCommandLine::ParseSigned(value, INT32_MIN, INT32_MAX, number))
        return true;
    problem = CAdminCommandLine::NotANumber(
        option + " takes a whole number from " + std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX), value);
    return false;
}

int AddDocument(const CAdminCommandLine& line, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    if (!line.Has("--logical-path") || !line.Has("--physical-path"))
        return line.Usage(err, "objsrv add-document needs --logical-path and --physical-path");
    std::string problem;
    // The chain stops at its first failure, so the problem names one mistake, in the order of the
    // options here. The GUID is checked only when given, since its default depends on the
    // document's number, not known yet.
    if (!CheckField("--logical-path", line.Get("--logical-path"), true, problem) ||
        !CheckField("--physical-path", line.Get("--physical-path"), true, problem) ||
        (line.Has("--guid") && !CheckField("--guid", line.Get("--guid"), false, problem)) ||
        !CheckInt32("--bucket", line.Get("--bucket", "1"), problem) ||
        !CheckInt32("--flags", line.Get("--flags", "0"), problem))
        return line.Usage(err, problem);
    problem = line.FileWithSlash("--physical-path");
    if (!problem.empty())
        return line.Usage(err, problem);
    if (int r = home.Run())
        return r;
    // A document is a file; one not there yet is kept with a warning (below).
    const std::string folder = CAdminMissingPath::AFolder("--physical-path", line.Get("--physical-path"));
    if (!folder.empty())
        return CAdminCommandLine::Fail(err, folder + "; nothing was stored");
    const std::string file = CAdminObjectServerCommand::FixtureFile();
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(file, record);
    // A file not found is the one load error accepted: the record stays empty and the first
    // document creates the file. With any other error the command stops, since saving would
    // replace documents it could not read by the new one alone.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CAdminCommandLine::Fail(err, CAdminCommandLine::Naming(CAdminCommandLine::Said(error), file), error);
    // get_child below throws when the list is not there, so a new record, or one without
    // documents, gets an empty list first.
    if (!record.get_child_optional("documents"))
        record.put_child("documents", CServerFixtures::Record());
    // Taken by reference, so that the change to the list lands in the record that Save writes.
    CServerFixtures::Record& documents = record.get_child("documents");
    // A document of the same logical path is replaced where it stands and keeps its number.
    size_t number = 1;
    // The number moves in step with the iterator and so is the document's position counted from 1.
    // With two documents stored, a match on the second ends at 2; no match ends at 3, the place
    // the new one is appended at.
    auto at = documents.begin();
    for (; at != documents.end(); ++at, ++number)
        if (at->second.get<std::string>("logicalPath", "") == line.Get("--logical-path"))
            break;
    const bool bReplaced = at != documents.end();
    // Built afresh also for a replacement: nothing of the old entry is kept, and an option left
    // out goes back to its default. Replacing the second document without --guid gives it
    // "version2", whatever GUID it had.
    CServerFixtures::Record document;
    document.put("logicalPath", line.Get("--logical-path"));
    document.put("versionGUID", line.Get("--guid", "version" + std::to_string(number)));
    document.put("flags", line.Get("--flags", "0"));
    document.put("bucket", line.Get("--bucket", "1"));
    document.put("physicalPath", line.Get("--physical-path"));
    // Assigning to the entry keeps its place in the list. A new one is added under an empty key,
    // which is how a property tree holds the elements of a JSON array.
    if (bReplaced)
        at->second = document;
    else
        documents.push_back(std::make_pair("", document));
    error = CServerFixtures::Save(file, record);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store the document: " + CAdminCommandLine::Said(error), error);
    out << "document " << number << " " << line.Get("--logical-path") << (bReplaced ? " replaced in " : " in ") << file
        << "\n";
    // Warned only once the document is stored; the exit code stays kDone, since a missing file is
    // no failure here.
    CAdminMissingPath::Warn(err, "--physical-path", line.Get("--physical-path"),
                            "the document keeps it, and a content-store job cannot read it until it is there");
    return CAdminCommandLine::kDone;
}
}  // namespace

const char* const CAdminObjectServerCommand::kLibrary = "libObjSrvWEX.so";

std::string CAdminObjectServerCommand::FixtureFile() { return CAgentHome::ServerDirectory() + "/objsrv.json"; }

int CAdminObjectServerCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "objsrv",
                    {{"install", {{"--from"}}},
                     {"add-document", {{"--logical-path"}, {"--physical-path"}, {"--guid"}, {"--bucket"}, {"--flags"}}},
                     {"clear", {}}},
                    problem))
        return line.Usage(err, problem);
    // Branches off before the shared steps below because AddDocument makes its own home check,
    // after checks of its own options.
    if (line.Sub() == "add-document")
        return AddDocument(line, home, out, err);
    if (!CAdminPluginInstaller::CheckFrom(line, problem))
        return line.Usage(err, problem);
    if (int r = home.Run())
        return r;
    if (line.Sub() == "clear")
        return CAdminCommandLine::RemoveExisting(out, err, FixtureFile(), "the object server documents",
                                                 "no object server documents to clear (skerro-admin objsrv "
                                                 "add-document adds one)");
    std::string source, installed;
    // Mode 0644 has no execute bit: the library is loaded by a job, not started as a program.
    CZuError error = CAdminPluginInstaller::Install(kLibrary, line.Get("--from"), 0644, source, installed);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot install " + std::string(kLibrary) + ": " + CAdminCommandLine::Said(error), error);
    out << "installed " << source << " as " << installed << "\n";
    return CAdminCommandLine::kDone;
}
