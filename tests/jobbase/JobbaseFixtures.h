#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"

namespace jobbase
{
// A fresh temporary folder whose "home" sub-folder is the agent home (SKERRO_HOME) while the
// object lives; everything is removed afterwards.
class TempHome
{
public:
    TempHome()
    {
        const char* previous = getenv("SKERRO_HOME");
        m_hadPrevious = previous != nullptr;
        if (previous)
            m_previous = previous;
        std::string pattern = "/tmp/skerro_jobbase_XXXXXX";
        char* made = mkdtemp(&pattern[0]);
        m_path = made ? made : "";
        setenv("SKERRO_HOME", Home().c_str(), 1);
    }
    ~TempHome()
    {
        if (m_hadPrevious)
            setenv("SKERRO_HOME", m_previous.c_str(), 1);
        else
            unsetenv("SKERRO_HOME");
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Home() const { return m_path + "/home"; }

    // A folder below the temporary folder (created with its parents).
    std::string Folder(const std::string& name) const
    {
        std::string path = m_path + "/" + name;
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Captures log lines (and the writer's level) while the object lives.
class LogCapture
{
public:
    struct Line
    {
        int level;
        std::string text;
    };

    explicit LogCapture(int level = 10) : m_oldLevel(g_ptrLogWriter->GetLevel())
    {
        g_ptrLogWriter->SetLevel(level);
        g_ptrLogWriter->SetSink([this](int lvl, const std::string&, int, const std::string& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(Line{lvl, text});
        });
    }
    ~LogCapture()
    {
        g_ptrLogWriter->SetSink(CLogWriter::Sink());
        g_ptrLogWriter->SetLevel(m_oldLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }
    // A line at this level whose text equals the given text.
    bool Has(int level, const std::string& text)
    {
        for (const Line& line : Lines())
            if (line.level == level && line.text == text)
                return true;
        return false;
    }
    // A line at this level that contains the fragment.
    bool HasPart(int level, const std::string& fragment)
    {
        for (const Line& line : Lines())
            if (line.level == level && line.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // Index of the first line whose text contains the fragment, or -1.
    int IndexOf(const std::string& fragment)
    {
        std::vector<Line> lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].text.find(fragment) != std::string::npos)
                return int(i);
        return -1;
    }

private:
    int m_oldLevel;
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};
}  // namespace jobbase
