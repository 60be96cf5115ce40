#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/CLogWriter.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace jobbase
{
// A fresh temporary folder whose "home" sub-folder is the agent home (SKERRO_HOME) while the
// object lives; everything is removed afterwards.
class TempHome : public CTempAgentHome
{
public:
    TempHome() : CTempAgentHome("skerro_jobbase", "home") {}

    // A folder below the temporary folder (created with its parents).
    std::string Folder(const std::string& name) const
    {
        std::string path = Path() + "/" + name;
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }
};

typedef ::CLogCapture LogCapture;

// Writes a whole file, creating its missing parent folders.
inline void WriteFile(const std::string& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    CTempAgentHome::WriteFile(path, text);
}

inline std::string ReadFile(const std::string& path) { return CTempAgentHome::ReadFile(path); }

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace jobbase
