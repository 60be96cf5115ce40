#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <filesystem>
#include <mutex>

#include "Base/CLogWriter.h"

// A fresh temporary folder, made the agent home (SKERRO_HOME) for the test's lifetime.
class TempHome
{
public:
    TempHome()
    {
        const char* previous = getenv("SKERRO_HOME");
        m_hadPrevious = previous != nullptr;
        if (previous)
            m_previous = previous;
        std::string templ = "/tmp/skerro_base_services_XXXXXX";
        char* made = mkdtemp(&templ[0]);
        m_path = made ? made : "";
        setenv("SKERRO_HOME", (m_path + "/home").c_str(), 1);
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
    const std::string& Path() const { return m_path; }
    std::string Home() const { return m_path + "/home"; }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Captures log lines for the test's lifetime, then restores the writer.
class LogCapture
{
public:
    struct Line
    {
        int level;
        std::string function;
        std::string text;
    };

    explicit LogCapture(int level = 10) : m_oldLevel(g_ptrLogWriter->GetLevel())
    {
        g_ptrLogWriter->SetLevel(level);
        g_ptrLogWriter->SetSink([this](int lvl, const std::string& function, int, const std::string& text) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(Line{lvl, function, text});
        });
    }
    ~LogCapture()
    {
        g_ptrLogWriter->SetSink(CLogWriter::Sink());
        g_ptrLogWriter->SetLevel(m_oldLevel);
    }
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    bool Contains(int level, const std::string& fragment)
    {
        for (const Line& line : Lines())
            if (line.level == level && line.text.find(fragment) != std::string::npos)
                return true;
        return false;
    }

private:
    int m_oldLevel;
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};
