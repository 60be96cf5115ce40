#include "Platform/Config/CAdminVMMountCommand.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include "Base/FXPath.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ConfigurationPolicy.h"
#include "Platform/Config/VMIndexingDocuments.h"

namespace
{
typedef CAdminCommandLine Line;

using namespace VMMountDocument;

struct SDisk
{
    std::string guest;
    std::string local;
    std::string real;  // the local folder with its links resolved
};

bool ParseDisk(const std::string& text, SDisk& disk, std::string& problem)
{
    const size_t eq = text.find('=');
    disk.guest = text.substr(0, eq);
    disk.local = eq == std::string::npos ? "" : text.substr(eq + 1);
    if (eq == std::string::npos || !Line::IsPlainText(disk.guest) || disk.guest[0] != '/' ||
        !Line::IsPlainText(disk.local) || disk.local[0] != '/')
    {
        problem = "--disk takes <guest path>=<local folder>, both starting with \"/\", not [" + text + "]";
        return false;
    }
    return true;
}

// The local folder of a disk, read now (its links resolved): one that is not there fails the
// command.
bool ResolveDisk(const std::string& text, SDisk& disk, std::string& problem)
{
    // A file named with a trailing "/" is there, and is not a folder.
    problem = CAdminMissingPath::NotAFolder("--disk [" + text + "]:", disk.local);
    if (!problem.empty())
        return false;
    problem = CAdminMissingPath::Problem("the local folder", disk.local);
    if (!problem.empty())
    {
        problem = "--disk [" + text + "]: " + problem;
        return false;
    }
    struct stat status = {};
    if (::stat(disk.local.c_str(), &status) != 0)
    {
        problem = "--disk [" + text + "]: [" + disk.local + "] is not a folder: " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode))
    {
        problem = "--disk [" + text + "]: [" + disk.local + "] is not a folder";
        return false;
    }
    CZuError error = FXPath::MakeRealPath(disk.local, disk.real);
    if (error.IsError())
    {
        problem = "--disk [" + text + "]: [" + disk.local + "] is not a folder: " + CAdminCommandLine::Said(error);
        return false;
    }
    return true;
}

bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path != "/";
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The document is written over an earlier VM mount document only: a name that holds anything
// else (a file mistyped for another, a folder, a device) is left as it is.
bool MayReplace(const std::string& file, std::string& problem)
{
    struct stat status = {};
    if (::lstat(file.c_str(), &status) != 0)
        return true;
    if (!S_ISREG(status.st_mode))
    {
        problem = "[" + file + "] exists and is not a file; name another file for the VM mount document";
        return false;
    }
    CNMessageBase earlier(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    if (earlier.readXmlFromFile(file) != CNMessageBase::eOk)
    {
        problem = "[" + file + "] exists and is not a VM mount document (" + earlier.GetLastErrorText() +
                  "); name another file, or remove it first";
        return false;
    }
    return true;
}
}  // namespace

int CAdminVMMountCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Line line;
    std::string problem;
    // A policy id of the policy service: a positive 32-bit number.
    unsigned long long ullPolicy = 0;
    if (!line.Parse(args, "vm-mount",
                    {{"write", {{"--file"}, {"--policy"}, {"--vm-name"}, {"--vm-guid"}, {"--disk", true}}}}, problem) ||
        !line.Require({"--file", "--policy", "--vm-name", "--vm-guid", "--disk"}, problem) ||
        !line.GetWhole("--policy", 1, INT32_MAX, ullPolicy, problem))
        return line.Usage(err, problem);
    (void)line.DropFolderSlash("--disk", CAdminCommandLine::eAssignedValue);
    const std::string file = line.Get("--file");
    problem = Line::NotPlainText("--file", "a file name", file);
    if (!problem.empty())
        return line.Usage(err, problem);
    // The document is named where the job reads it: a relative name would be read from
    // wherever the job runs.
    if (file[0] != '/')
        return line.Usage(err, Line::NotAnAbsolutePath("--file", file));
    problem = line.FileWithSlash("--file", true);
    if (!problem.empty())
        return line.Usage(err, problem);
    problem = Line::NotPlainText("--vm-name", "a name", line.Get("--vm-name"));
    if (!problem.empty())
        return line.Usage(err, problem);
    if (!VMMountDocument::IsValidGuid(line.Get("--vm-guid")))
        return line.Usage(err, "--vm-guid takes a GUID, 32 hex digits as 0a1b2c3d-4e5f-6789-abcd-ef0123456789 (in braces or "
                                   "not), not [" +
                                   line.Get("--vm-guid") + "]");
    std::vector<SDisk> disks;
    std::set<std::string> guestPaths;
    const SDisk* pRoot = nullptr;
    for (const std::string& text : line.All("--disk"))
    {
        SDisk disk;
        if (!ParseDisk(text, disk, problem))
            return line.Usage(err, problem);
        if (!guestPaths.insert(disk.guest).second)
            return line.Usage(err, "the guest path [" + disk.guest + "] is given twice");
        disks.push_back(disk);
    }
    // The command line is taken; the local folders are read now.
    for (SDisk& disk : disks)
        if (!ResolveDisk(disk.guest + "=" + disk.local, disk, problem))
            return Line::Fail(err, problem);
    for (const SDisk& disk : disks)
        if (disk.guest == "/")
            pRoot = &disk;

    if (!MayReplace(file, problem))
        return Line::Fail(err, problem);

    CNMessageBase document(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions);
    document.setint64(eRootPolicyId, int64_t(ullPolicy));
    CNMessageBasePtr ptrVM = document.getobject(eRootVM, true);
    ptrVM->setstring(eVMName, line.Get("--vm-name"));
    ptrVM->setstring(eVMGuid, line.Get("--vm-guid"));
    for (const SDisk& disk : disks)
    {
        CNMessageBasePtr ptrLink = ptrVM->addlistobject(eVMSymbolicLinks);
        ptrLink->setstring(eLinkDisplayPath, disk.local);
        ptrLink->setstring(eLinkPathUnderRoot, disk.guest);
        if (&disk == pRoot)
            ptrLink->setint64(eLinkIsRoot, 1);
        else if (pRoot && IsInside(disk.real, pRoot->real))
            ptrLink->setint64(eLinkIsMountedUnderRoot, 1);
    }
    if (document.dumpXmlToFile(file, 0644) != CNMessageBase::eOk)
        return Line::Fail(err, "the VM mount document is not written: " + document.GetLastErrorText(), document.GetLastFileError());
    out << "VM mount document of " << line.Get("--vm-name") << " written to " << file << "\n";
    // The indexing job reads the policy when it runs: the document is kept, and a person is told
    // what the job needs first.
    struct stat status;
    const std::string policyFile = ConfigurationPolicy::FixtureFile(int64_t(ullPolicy));
    if (::lstat(policyFile.c_str(), &status) != 0 && errno == ENOENT)
        err << "skerro-admin: warning: the management server knows no policy " << ullPolicy
            << ", which the VM indexing job of this document reads; define it before the job runs: skerro-admin policy set --id "
            << ullPolicy << "\n";
    return Line::kDone;
}
