#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// The agent settings store: named values in sections ("FileSystemAgent", "~FileSystemAgent",
// any other name), kept in the one settings file CAgentHome::SettingsFile() (format in
// CSettingsFile.h). Section and value names are matched without regard to ASCII case.
//
// Readers re-read the file when it changed (size, modification time, inode) and share one
// parsed copy per process; writers take an exclusive lock on "<settings file>.lock", re-read,
// change and replace the file atomically, so concurrent writers in different processes never
// lose each other's values. A missing file reads as empty; a malformed line is skipped (logged
// once at level -1) and kept as it is when the file is rewritten.
//
// All instances of the agent home share the one file; the focus name is kept for the callers.
// Thread-safe.
class QDPlatformInfo
{
public:
    QDPlatformInfo();
    explicit QDPlatformInfo(const std::string& clientOrInstance);
    virtual ~QDPlatformInfo();

    // Why the settings file reads as empty: success when it was read or does not exist; otherwise
    // the refusal (not a regular file, a link in its place, larger than FXFile::kMaxSettingsBytes,
    // a line longer than CSettingsFile::kMaxLineBytes, an agent home that is refused).
    static CZuError CheckSettingsFile();

    // The lines of the settings file that are no setting (skipped when read, kept when the file is
    // rewritten): line number and text. None when the file cannot be read.
    static std::vector<std::pair<int, std::string>> MalformedLines();

    // Settings are typed by their name: "n" or "b" then a capital letter ("nUseSQLiteDirchange",
    // "bRunTrueUpJob") is read as a number (getNumber); any other is read as text. False, with the
    // problem naming the setting and the form it takes, for a value such a setting would not
    // take (a blank value reads as not set and is taken).
    static bool CheckValue(const std::string& name, const std::string& value, std::string& problem);
    // CheckValue's rule for a setting that takes a number, whatever its name: false, with the
    // problem, for a text that is no number or is one with a leading zero.
    static bool CheckNumber(const std::string& name, const std::string& value, std::string& problem);
    // A number as every reader reads it (getNumber): decimal with an optional sign, or "0x"
    // hexadecimal, blanks around it allowed, 64 bits (a negative one as its two's complement).
    static bool ParseNumber(const std::string& text, uint64_t& bits);

    // A setting of the settings file that a reader leaves out as if absent (its default is used):
    // one typed as a number by its name (the rule of CheckValue) whose value is not blank and no
    // number. The value as the file holds it.
    struct LeftOutSetting
    {
        std::string section;
        std::string name;
        std::string value;
    };
    // Each such setting once (the one a reader reads), in file order; none when the file cannot
    // be read.
    static std::vector<LeftOutSetting> LeftOutSettings();
    // The settings this process read as numbers (getNumber, getRegInt) and left out whose names
    // do not mark them as numbers (so that LeftOutSettings cannot know them), each once, in the
    // order read; section and name as the reader named them. Thread-safe.
    static std::vector<LeftOutSetting> LeftOutSettingsRead();

    void setFocus(const std::string& instance);
    const std::string& getFocus() const { return m_focus; }

    // Numbers: decimal (with an optional sign) or "0x" hexadecimal, surrounding blanks allowed.
    // Non-zero when the setting exists and parses; otherwise 0 and the output is untouched.
    // A negative text read into an unsigned output gives its two's complement; the 32-bit
    // forms store the low 32 bits of the 64-bit value.
    int getNumber(const std::string& section, const std::string& name, uint64_t& value) const;
    int getNumber(const std::string& section, const std::string& name, int64_t& value) const;
    int getNumber(const std::string& section, const std::string& name, uint32_t& value) const;
    int getNumber(const std::string& section, const std::string& name, int32_t& value) const;
    int getNumber(const std::string& section, const std::string& name, unsigned long long& value) const;
    int getNumber(const std::string& section, const std::string& name, long long& value) const;

    // Non-zero when the setting exists and is not empty; otherwise 0 and the output is untouched.
    int getString(const std::string& section, const std::string& name, std::string& value) const;
    // Whether the settings file holds a line of that setting it could not read (skipped, so the
    // setting reads as not set).
    bool hasUnreadableValue(const std::string& section, const std::string& name) const;

    // Like the 32-bit getNumber.
    int getRegInt(const std::string& section, const std::string& name, int& value) const;

    // 0 on success; otherwise an errno value (the setting keeps its earlier value).
    int setNumber(const std::string& section, const std::string& name, uint64_t value);
    int setLongLong(const std::string& section, const std::string& name, int64_t value);
    int setString(const std::string& section, const std::string& name, const std::string& value);
    int setString(const std::string& section, const std::string& name, const char* value, size_t length);
    // 0 also when the setting did not exist.
    int deleteValue(const std::string& section, const std::string& name);
    // setString with the cause as an error.
    CZuError SetValue(const std::string& section, const std::string& name, const std::string& value);
    // Removes every setting named, or none: strMissing names the first that is not there (the
    // file is then left as it is, and nothing is made: no lock file, no agent home), empty when
    // all were removed.
    CZuError RemoveValues(const std::string& section, const std::vector<std::string>& names, std::string& strMissing);

    // True when the client is the virtual client of a cluster group: setting "sClusterGroupClient"
    // of section "Machines/<client>" starting with Y or y.
    bool isClusterGroupClient(const std::string& clientName) const;

    // The name of the physical machine this agent runs on: the focus client's name (the host name
    // when none is set). QDPlatformInfoMachine.cpp.
    std::string getPhysicalMachine() const;
    // The mangled client host name of a machine, "<host name>*<client name>*<port>*<flags>" (the
    // form DemangleHostName reads): false when the client name is empty or the host name cannot
    // be read.
    bool getClientHostNameMangled(const std::string& physicalMachine, std::string& mangled) const;

private:
    std::string m_focus;
};
