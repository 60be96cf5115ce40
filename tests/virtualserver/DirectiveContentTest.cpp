// The directive content of the virtual-server scan: which file is read, which override is
// trusted, and the errors of a missing or irregular directive.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/VirtualServer/CScannerOptionsHYV.h"
#include "Scan/VirtualServer/CSubclientContentHYV.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Runs the directive reader against real files in a temporary home and checks the scan list it
// ends up with. Publish puts the directive path into the configuration bag of a shared options
// object, and Content builds a fresh reader over those same options, so a path has to be published
// before Process is called. The subclass replaces the lookup of the override file with a path of
// the test. The first list entry and the log then tell which of the two files was read.
class CTestContentHYV : public CSubclientContentHYV
{
public:
    CTestContentHYV(std::shared_ptr<CScannerOptions> options, const std::string& overrideFile)
        : CSubclientContentHYV("2:17", 7, options), m_strOverride(overrideFile)
    {
        SetLoadContentFile(true);
    }

protected:
    std::string OverrideDirectiveFile() const override { return m_strOverride; }

private:
    std::string m_strOverride;
};

class DirectiveContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With an empty base the paths below would start at the root of the file system; a fatal
        // failure here also keeps the test body from running.
        ASSERT_FALSE(home.Path().empty());
        base = home.Path();
        directive = base + "/directive.txt";
        overrideFile = base + "/override.qdf";
        options = std::make_shared<CScannerOptionsHYV>();
    }

    void Publish(const std::string& path)
    {
        SXScannerConfigurationBagId::idHYVScanDirectiveFile.Write(*options->GetConfigurationBag(), path);
    }

    // Each call gives a new reader, so the list of an earlier Process cannot mix with the next
    // one.
    std::shared_ptr<CTestContentHYV> Content() { return std::make_shared<CTestContentHYV>(options, overrideFile); }

    CTempAgentHome home{"skerro_hyv_directive"};
    std::string base;
    std::string directive;
    std::string overrideFile;
    std::shared_ptr<CScannerOptionsHYV> options;
};
}  // namespace

TEST_F(DirectiveContentTest, EveryNonBlankLineIsOneTrimmedPath)
{
    // Five lines give three entries: the blank CRLF and LF lines yield nothing, the carriage
    // return after /data/a is trimmed with the spaces and tab, and /data/c counts although no
    // newline ends it.
    CTempAgentHome::WriteFile(directive, "  /data/a \t\r\n\r\n\n\t/data/b\n/data/c");
    Publish(directive);
    auto content = Content();
    ASSERT_FALSE(content->Process().IsError());
    const std::list<std::string>& scan = content->GetConfiguration()->ScanContent;
    EXPECT_EQ((std::list<std::string>{"/data/a", "/data/b", "/data/c"}), scan);

    CTempAgentHome::WriteFile(directive, "");
    auto empty = Content();
    ASSERT_FALSE(empty->Process().IsError());
    EXPECT_TRUE(empty->GetConfiguration()->ScanContent.empty());
}

TEST_F(DirectiveContentTest, AMissingOrIrregularDirectiveIsAnError)
{
    // Publish has not been called yet, so the bag holds no directive path at all.
    auto unset = Content();
    CZuError error = unset->Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("Could not get directive file"));

    Publish(base + "/missing.txt");
    error = Content()->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Directive File (" + base + "/missing.txt) does not exist."));

    // The folder itself is published: it exists, so it gets past the existence check and fails on
    // its type, with a different error code than the unset path.
    Publish(base);
    error = Content()->Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound));
    EXPECT_NE(std::string::npos, error.AsString().find("Directive File(" + base + ") is not a regular file."));
}

TEST_F(DirectiveContentTest, TheOverrideIsTakenOnlyWhenAllowedAndSafe)
{
    CTempAgentHome::WriteFile(directive, "/from/command/line\n");
    Publish(directive);
    // The target holds a readable path, so a link that was followed would show up as /from/link in
    // the list.
    const std::string target = base + "/target.txt";
    CTempAgentHome::WriteFile(target, "/from/link\n");
    // Every other row differs from the accepted second one in a single point. 0664 adds the
    // group's write bit 020 to 0644, and 0646 adds the others' bit 002.
    const struct
    {
        const char* name;
        const char* allow;
        mode_t mode;      // 0: a symbolic link to `target` instead of a file
        bool taken;
    } cases[] = {
        {"not allowed by the setting", "0", 0644, false},
        {"allowed and safe", "1", 0644, true},
        {"writable by the group", "1", 0664, false},
        {"writable by others", "1", 0646, false},
        {"a symbolic link", "1", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", CSubclientContentHYV::kAllowOverrideSetting, c.allow));
        ::unlink(overrideFile.c_str());
        if (c.mode == 0)
            ASSERT_EQ(0, ::symlink(target.c_str(), overrideFile.c_str()));
        else
        {
            CTempAgentHome::WriteFile(overrideFile, "/from/override\n");
            // The mode is set after writing because the umask can clear bits when a file is
            // created, but does not affect chmod.
            ASSERT_EQ(0, ::chmod(overrideFile.c_str(), c.mode));
        }
        CLogCapture log(0);
        auto content = Content();
        ASSERT_FALSE(content->Process().IsError());
        const std::list<std::string>& scan = content->GetConfiguration()->ScanContent;
        // One entry means that the override replaces the directive's content and is not added to
        // it.
        ASSERT_EQ(1u, scan.size());
        EXPECT_EQ(c.taken ? "/from/override" : "/from/command/line", scan.front());
        EXPECT_EQ(c.taken ? 1u : 0u, log.Count("Override Directive File (" + overrideFile + ") for HYV scan"));
    }
}
