#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A fresh temporary folder ("/tmp/<prefix>_XXXXXX") for one test. While the object lives the
// agent home (SKERRO_HOME) is that folder, confirmed as the home though the test puts its trees
// there too (CAgentHome::kConfirmVariable), or the named sub-folder of it; afterwards both
// variables are restored and the folder removed (links inside are removed, never followed).
// Path() is empty when the folder could not be made.
class CTempAgentHome
{
public:
    explicit CTempAgentHome(const std::string& prefix, const std::string& homeFolder = "");
    ~CTempAgentHome();
    CTempAgentHome(const CTempAgentHome&) = delete;
    CTempAgentHome& operator=(const CTempAgentHome&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Home() const { return m_home; }

    // Whole-file helpers for fixtures (binary; WriteFile replaces the file).
    static void WriteFile(const std::string& path, const std::string& text);
    static std::string ReadFile(const std::string& path);
    // The content of a regular file (no link followed), read without moving its access time where
    // the owner may say so (the archiving rules select by access age: a look must not make old
    // files young); empty when it cannot be read.
    static std::string ReadLeavingAccessTime(const std::string& path);
    // The lines of a file, line feeds cut (binary); empty when it cannot be read.
    static std::vector<std::string> ReadLines(const std::string& path);
    // Mode, size, modification time and a hash of the content of every entry below `root` (by
    // path relative to it; links not followed), to tell that a step changed nothing. Reading
    // leaves the access times as they were where the owner of a file may ask for that. The
    // subclient's scan lock, which every scan takes and leaves as a file, is no work file and is
    // left out.
    static std::map<std::string, std::string> SnapshotTree(const std::string& root);
    // The names of the entries of a folder ("." and ".." left out), sorted; empty when it cannot
    // be read.
    static std::vector<std::string> ListNames(const std::string& folder);
    // Whether something (a link included, never followed) is at the path.
    static bool Exists(const std::string& path);
    // Gives the path (a link itself, not its target) this access and modification time, in Unix
    // seconds.
    static void SetModificationTime(const std::string& path, int64_t llSeconds);

private:
    std::string m_path;
    std::string m_home;
    std::string m_previous;
    bool m_hadPrevious;
    std::string m_previousConfirmed;
    bool m_hadPreviousConfirmed = false;
};
