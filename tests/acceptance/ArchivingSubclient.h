#pragma once
#include <string>
#include <vector>

#include "AcceptanceHome.h"

// Defines the subclient 2:17 of client c1 over the tree, with these subclient options
// ("name=value", as skerro-admin takes them); skerro-admin's exit code.
int AddArchivingSubclient(AcceptanceHome& home, const std::string& tree, const std::vector<std::string>& options);
