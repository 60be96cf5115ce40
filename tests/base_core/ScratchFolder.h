/*
 * Gives a test its own folder: the constructor creates it, Path and operator/ name things inside
 * it, and the destructor removes the whole tree.
 */
#pragma once
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// A fresh folder under the system's temporary folder, removed with its contents afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/base_core_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer.
        char* made = mkdtemp(&templ[0]);
        m_path = made ? made : "";
    }
    ~ScratchFolder()
    {
        // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
        // FTW_PHYS keeps the walk from following links out of the tree.
        if (!m_path.empty())
            nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        return 0;
    }
    std::string m_path;
};
