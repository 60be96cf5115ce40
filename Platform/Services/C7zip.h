#pragma once
#include <string>

#include "Base/CZuError.h"

// Extracts 7-Zip archives with Debian's 7zip program ("7z", else "7zz", found and checked by
// QdProcess::FindProgram), run from an argument vector (QdProcess::run), never through a shell.
class C7zip
{
public:
    C7zip(const std::string& strHomeDir, int nFormat);

    // Finds the program: Win32 2 "7-Zip is not installed" when there is none; FindProgram's
    // refusal (Win32 5, naming the program) when the first one found may not run.
    CZuError Initialize();
    // Extracts every member of the archive into the folder, replacing files of the same names.
    // Win32 2 without the program; Win32 13 with the program's message when it fails.
    CZuError ExtractFilesFromArchive(const std::string& strArchive, const std::string& strDestFolder);

private:
    std::string m_strHomeDir;
    int m_nFormat;
    std::string m_strProgram;
};
