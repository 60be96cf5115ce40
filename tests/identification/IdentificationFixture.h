#pragma once
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Config/CCommandLineArguments.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

// A fresh agent home (SKERRO_HOME) per test with helpers to write agent settings and
// management-server fixtures, and a capture of every log line written during the test.
class IdentificationFixture : public ::testing::Test
{
protected:
    typedef boost::property_tree::ptree Record;

    typedef CLogCapture::Line LogLine;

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
    std::unique_ptr<CTempAgentHome> m_tempHome;
    std::unique_ptr<CLogCapture> m_log;
};
