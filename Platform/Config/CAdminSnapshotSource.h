#pragma once
#include <string>

// Whether the subclients could use a snapshot of a source that skerro-admin snapshot take is
// asked for. A folder's snapshot serves any subclient. A single file's serves only a block-level
// subclient (option blockLevelBackup=1) whose content is that file, the volume's image: the
// catalog of a subclient backed up file by file reads the snapshot of a folder that holds its
// content, so it could never use a snapshot of a file within that content. A folder's snapshot
// that holds a block-level subclient's image file, where no subclient reads the folder file by
// file, serves none: that subclient reads the snapshot of its image. A file or folder no
// subclient names or holds is left to the subclient that will.
class CAdminSnapshotSource
{
public:
    // False when the source is a file within the content of a file-level subclient and no
    // block-level subclient names it; `cause` then says which subclient and content, and `remedy`
    // what to take instead (for snapshot job `job`). True (nothing said) otherwise; a subclient
    // record that cannot be read is passed over.
    // False too when the source is a folder that holds a block-level subclient's image file and
    // no subclient's content read file by file is, holds or lies in the folder; `remedy` names
    // the image file to take instead.
    static bool Usable(const std::string& source, unsigned long long job, std::string& cause, std::string& remedy);

private:
    static bool UsableFolder(const std::string& source, unsigned long long job, std::string& cause, std::string& remedy);
};
