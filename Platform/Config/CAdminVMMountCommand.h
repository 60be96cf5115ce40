#pragma once
#include <ostream>
#include <string>
#include <vector>

// "skerro-admin vm-mount write ...": writes a VM mount document (a VirtualServer_VMCatalogOptions
// message), the document the virtual-server agent leaves for a VM content indexing or VM catalog
// job (skerro ... -vmCI|-vmCatalog -vmMountXML <file>) once it has mounted the guest's disks on this
// host, so nobody writes its XML by hand:
//
//   vm-mount write --file <document> --policy <policy id> --vm-name <name> --vm-guid <GUID>
//                  --disk <guest path>=<local folder>...
//
// Each --disk names where a guest folder is mounted here; the guest path "/" is the guest's root.
// A disk whose folder lies inside the root's folder is marked as mounted under the root (the job
// reaches it through the root). The document is replaced whole (mode 0644).
class CAdminVMMountCommand
{
public:
    // arguments[0] is "vm-mount". 0 stored, 1 not stored, 2 a mistake on the command line.
    static int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};
