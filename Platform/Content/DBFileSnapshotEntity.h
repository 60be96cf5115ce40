#pragma once
#include <string>

// One database file of a snapshot job, as the snapshot database lists it: its path first.
struct DBFileSnapshotEntity
{
    std::string strPath;
};
