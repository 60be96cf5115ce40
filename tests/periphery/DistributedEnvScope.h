#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace periphery
{
// An environment variable set for the life of the object (restored, or removed, afterwards).
class EnvScope
{
public:
    EnvScope(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

// PATH with this folder in front of the test's own PATH.
inline std::string PathWith(const std::string& folder)
{
    const char* path = getenv("PATH");
    return folder + ":" + (path ? path : "/usr/bin:/bin");
}

// Puts a copy of the fake `lfs` (tests/periphery/fake-bin) into the folder, which a test then
// puts in front of PATH; it logs its calls to "<folder>/lfs.log" and fails for the argument
// written to "<folder>/fail". Answers the folder.
inline std::string InstallFakeLfs(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/lfs";
    std::filesystem::copy_file(std::string(SKERRO_SOURCE_DIR) + "/tests/periphery/fake-bin/lfs", target,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms(0755));
    return folder;
}
}  // namespace periphery
