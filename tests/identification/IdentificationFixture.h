#pragma once
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Config/CCommandLineArguments.h"

// A fresh agent home (SKERRO_HOME) per test with helpers to write agent settings and
// management-server fixtures, and a capture of every log line written during the test.
class IdentificationFixture : public ::testing::Test
{
protected:
    typedef boost::property_tree::ptree Record;

    struct LogLine
    {
        int level;
        std::string text;
    };

    void SetUp() override;
    void TearDown() override;

    // Agent setting of the section "FileSystemAgent".
    void Setting(const std::string& name, const std::string& value);
    void RemoveSetting(const std::string& name);
    // Subclient fixture "<realmset>_<app>" with the given application type, client "c1" and the
    // given extra values (paths such as "options.snapEngine" or "backupSet.onDemand").
    void Subclient(uint32_t realmset, uint32_t app, uint64_t appType,
                   const std::vector<std::pair<std::string, std::string>>& values = {});
    // Client fixture with the given values (paths such as "tidemarch" or "properties.openVMSProxyClientId").
    void Client(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values = {});

    static std::shared_ptr<CCommandLineArguments> Args(const std::vector<std::string>& tokens);
    // Splits a command line at blanks.
    static std::shared_ptr<CCommandLineArguments> Args(const std::string& line);

    std::vector<LogLine> Lines() const;
    // True when a line at this level contains the text.
    bool Logged(int level, const std::string& text) const;
    // True when any line contains the text.
    bool LoggedAnyLevel(const std::string& text) const;
    void ClearLog();
    std::string DumpLog() const;

    std::string m_home;

private:
    std::string m_oldHome;
    bool m_hadOldHome = false;
    int m_oldLevel = 0;
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};
