#include "Platform/Config/CAdminVMMountCommand.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <set>

#include "Base/FXPath.h"
#include "Platform/Config/CAdminFixtureOptions.h"
#include "Platform/Config/CNMessageBase.h"

namespace
{
typedef CAdminFixtureOptions Line;

// Members of the VM mount document (CNMessageMembers).
enum
{
    eRootPolicyId = 1,
    eRootVM = 8,
    eVMName = 1,
    eVMGuid = 2,
    eVMSymbolicLinks = 3,
    eLinkDisplayPath = 2,
    eLinkPathUnderRoot = 7,
    eLinkIsRoot = 17,
    eLinkIsMountedUnderRoot = 18
};

struct SDisk
{
    std::string guest;
    std::string local;
    std::string real;  // the local folder with its links resolved
};

// The job names the VM's results folder after the GUID: hex digits, dashes and braces only.
bool IsGuid(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-' && c != '{' && c != '}')
            return false;
    return true;
}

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
    struct stat status = {};
    if (::stat(disk.local.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        FXPath::MakeRealPath(disk.local, disk.real).IsError())
    {
        problem = "--disk [" + text + "]: [" + disk.local + "] is not a folder";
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
}  // namespace

int CAdminVMMountCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() < 2 || args[1] != "write")
        return Line::Usage(err, "vm-mount needs write");
    Line line({{"--file", Line::eValue}, {"--policy", Line::eValue}, {"--vm-name", Line::eValue},
               {"--vm-guid", Line::eValue}, {"--disk", Line::eList}});
    std::string problem;
    uint64_t ullPolicy = 0;
    if (!line.Parse(args, 2, problem) || !line.Require("--file", problem) || !line.Require("--policy", problem) ||
        !line.Require("--vm-name", problem) || !line.Require("--vm-guid", problem) || !line.Require("--disk", problem) ||
        !line.GetNumber("--policy", INT32_MAX, ullPolicy, problem))
        return Line::Usage(err, problem);
    if (ullPolicy == 0)
        return Line::Usage(err, "--policy takes a policy id from 1 to " + std::to_string(INT32_MAX));
    const std::string file = line.Get("--file");
    if (!Line::IsPlainText(file))
        return Line::Usage(err, "--file takes a file name without control characters");
    if (!Line::IsPlainText(line.Get("--vm-name")))
        return Line::Usage(err, "--vm-name takes a name without control characters");
    if (!IsGuid(line.Get("--vm-guid")))
        return Line::Usage(err, "--vm-guid takes a GUID (hex digits, \"-\", \"{\" and \"}\"), not [" +
                                    line.Get("--vm-guid") + "]");
    std::vector<SDisk> disks;
    std::set<std::string> guestPaths;
    const SDisk* pRoot = nullptr;
    for (const std::string& text : line.All("--disk"))
    {
        SDisk disk;
        if (!ParseDisk(text, disk, problem))
            return Line::Usage(err, problem);
        if (!guestPaths.insert(disk.guest).second)
            return Line::Usage(err, "the guest path [" + disk.guest + "] is given twice");
        disks.push_back(disk);
    }
    for (const SDisk& disk : disks)
        if (disk.guest == "/")
            pRoot = &disk;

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
        return Line::Fail(err, "cannot write the VM mount document " + file + ": " + document.GetLastErrorText());
    out << "VM mount document of " << line.Get("--vm-name") << " written to " << file << "\n";
    return Line::kDone;
}
