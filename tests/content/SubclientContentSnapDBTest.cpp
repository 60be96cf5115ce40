// The content of the database backup copy with scan: the index's database files in its order,
// each followed by its folder the first time the folder appears, and one "do not touch" exception
// per folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/Content/DBPathTranslator.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContentSnapDB.h"
#include "content/CContentTestHome.h"

namespace
{
std::vector<std::string> AsVector(const std::list<std::string>& list) { return std::vector<std::string>(list.begin(), list.end()); }
}  // namespace

TEST(SubclientContentSnapDB, DatabaseFilesThenTheirFoldersInTheIndexOrder)
{
    struct Case
    {
        const char* name;
        const char* files;
        std::vector<std::string> content;
        std::vector<std::string> exceptions;
    } cases[] = {
        {"one folder", "/db/f1\n/db/f2\n", {"/db/f1", "/db", "/db/f2"}, {"/db/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__"}},
        {"two folders", "/a/f1\n/b/f2\n", {"/a/f1", "/a", "/b/f2", "/b"},
         {"/a/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__", "/b/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__"}},
        {"a file listed twice", "/db/f1\n/db/f1\n", {"/db/f1", "/db", "/db/f1"}, {"/db/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CContentTestHome home;
        home.Save();
        ASSERT_NO_THROW(std::filesystem::create_directories(home.Home() + "/Server/index"));
        CTempAgentHome::WriteFile(DBPathTranslator::DatabaseFileList(7201), c.files);
        CSubclientContentSnapDB content(CContentTestHome::kDefaultAppId, 7201);
        const CZuError error = content.Process();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(c.content, AsVector(content.GetConfiguration()->ScanContent));
        EXPECT_EQ(c.exceptions, AsVector(content.GetExcludedEntries()));
        EXPECT_EQ(c.exceptions, AsVector(content.GetConfiguration()->ScanContentExceptions));
    }
    // Without the index's list the content cannot be had.
    CContentTestHome home;
    home.Save();
    CSubclientContentSnapDB content(CContentTestHome::kDefaultAppId, 7202);
    const CZuError error = content.Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to fetch index metadata from snap job")) << error.AsString();
}
