#pragma once
#include <cstdint>

// Numeric agent settings of the section "FileSystemAgent" that the scan's set-up reads: a value
// given in the settings file overrides the job's own choice.
class CFileSystemAgentSetting
{
public:
    static constexpr const char* kSection = "FileSystemAgent";
    // 1: file-system backups keep their earlier state in SQLite change stores, not in dir-change
    // images.
    static constexpr const char* kUseSQLiteDirchange = "nUseSQLiteDirchange";

    // True (value set) when the setting holds a number (QDPlatformInfo::getNumber's forms). A
    // setting that is absent or empty is false, as is one whose text is not a number: that one
    // is logged at level -1 with its text, so that a mistyped override is not left out unseen.
    static bool ReadNumber(const char* name, uint64_t& value);
};
