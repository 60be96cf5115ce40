#pragma once
#include <string>

// Mounting of file shares named in the subclient content. Only the folders under which the
// shares and native snapshots are mounted are here so far; both lie under the agent home.
class FileShareAutoMount
{
public:
    // Folder under which the shares of file-share auto-mount are mounted.
    static std::string getMountFolder();
    // Folder of the given kind of mount; kind 2 is the native-snapshot mount folder. Other kinds
    // answer the share folder.
    static std::string getMountFolder(int nKind);
};
