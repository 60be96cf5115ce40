#include "Scan/Unix/FileShareAutoMount.h"

#include "Base/CAgentHome.h"
#include "Base/FXPath.h"

namespace
{
std::string UnderHome(const char* name)
{
    std::string path = CAgentHome::Root();
    FXPath::Append(path, name, 0);
    return path;
}
}  // namespace

std::string FileShareAutoMount::getMountFolder() { return UnderHome("AutoMount"); }

std::string FileShareAutoMount::getMountFolder(int nKind)
{
    return nKind == 2 ? UnderHome("NativeSnapMount") : getMountFolder();
}
