#pragma once
#include "support/ChildProcess.h"
#include <functional>
#include <string>
#include <vector>

// Every entry under a folder (links not followed) as "path type size mode", sorted: two equal
// snapshots mean nothing was written, made or removed.
std::vector<std::string> SnapshotTree(const std::string& folder);

// Creates the folder and its parents, 0755 (so that "nobody" can pass through).
void MakeFolders(const std::string& path);
