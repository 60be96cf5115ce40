#pragma once
#include <string>

// A path prepared for testing against filter sets. The prepared text always begins with the
// delimiter "/" (one is put in front of a relative name) and carries no trailing delimiter
// except for the root itself; a trailing delimiter in the given text marks the path as a folder.
class CFilterTermTestString
{
public:
    CFilterTermTestString() : m_prepared(false), m_folder(false) {}
    explicit CFilterTermTestString(const std::string& path) : m_prepared(false), m_folder(false) { SetTestString(path); }

    // Prepares the test text from the path and returns it.
    const char* SetTestString(const std::string& path);

    // The prepared test text; when none was prepared yet, an empty test string is set first.
    const char* GetStringWithLeadingBackslash()
    {
        if (!m_prepared)
            return SetTestString("");
        return m_text.c_str();
    }

    const std::string& GetTestString() const { return m_text; }
    bool IsPrepared() const { return m_prepared; }
    bool IsFolderHint() const { return m_folder; }

private:
    std::string m_text;
    bool m_prepared;
    bool m_folder;
};
