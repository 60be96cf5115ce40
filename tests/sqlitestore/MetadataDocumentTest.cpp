/*
 * Checks the XML documents that CContentContainerFormatter builds for files and folders, and the
 * update that marks a stored document as collected. Items are made in memory from a hand-filled
 * stat structure, so inode, device and size are known and no file has to exist. Each test passes
 * such an item, or a ready document, to the formatter and compares the text it gives, in parts, by
 * its ending or whole. The expected texts fix attribute order and spacing too, so a change in how
 * the formatter writes a document shows up here even when the XML means the same.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"

namespace
{
CItemPtr Item(const std::string& path, bool folder, uint64_t inode, bool selected)
{
    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), path);
    // Zeroed first, so fields not set below have known values; st_dev stays 0, which is why
    // documents built from these items with a device show Device="0".
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_size = 42;
    status.st_ino = ino_t(inode);
    ptrItem->SetStatData(status);
    if (selected)
        ptrItem->setSelected();
    return ptrItem;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(MetadataDocumentTest, ItemDocumentsCarryKindIdAndCollectState)
{
    // Inodes are given in decimal and expected as sixteen hex digits: 6699 is 0x1A2B and 255 is
    // 0xFF. Inode 0 counts as unknown, so FileId is left out instead of being written as zero.
    struct Case
    {
        const char* name;
        bool folder;
        uint64_t inode;
        bool selected;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"selected file", false, 6699, true,
         {"<Metadata><Filesystem CreationTime=", "FileSize=\"42\" FileId=\"0x0000000000001A2B\"/>",
          "<State Collect=\"true\"/></Metadata>"},
         {"Folder="}},
        {"file not selected", false, 6699, false, {"FileId=\"0x0000000000001A2B\""}, {"State", "Collect"}},
        {"file id 0", false, 0, false, {"FileSize=\"42\"/>"}, {"FileId"}},
        {"folder", true, 255, false, {"FileSize=\"42\" Folder=\"true\" FileId=\"0x00000000000000FF\""}, {"State"}},
    };
    CContentContainerFormatter formatter;
    for (const Case& c : cases)
    {
        std::string text = "old";
        ASSERT_FALSE(formatter.CreateMetadata(Item("/d/x", c.folder, c.inode, c.selected), text).IsError()) << c.name;
        for (const std::string& part : c.present)
            EXPECT_TRUE(Has(text, part)) << c.name << ": " << text;
        for (const std::string& part : c.absent)
            EXPECT_FALSE(Has(text, part)) << c.name << ": " << text;
        // Reads the mark back from the finished text, so the writer and HasCollectMark have to
        // agree, also for documents that have no State element.
        EXPECT_EQ(c.selected, CContentContainerFormatter::HasCollectMark(text)) << c.name;
    }
}

// Device needs three things at once: a formatter constructed with true, a known inode, and an item
// read from its own path. The second case meets them all; each other case drops one and must lose
// the attribute, while the file size stays.
TEST(MetadataDocumentTest, FileDocumentRecordsDeviceOnlyForAJobWithoutTheChangeTime)
{
    // A file of size 42 on device 7.
    auto onDevice = [](CItemPtr ptrItem, uint64_t inode) {
        struct stat status = {};
        status.st_mode = S_IFREG | 0644;
        status.st_size = 42;
        status.st_ino = ino_t(inode);
        status.st_dev = 7;
        ptrItem->SetStatData(status);
        // Handing the item back lets the case table below create it and give it its status in one
        // expression.
        return ptrItem;
    };
    struct Case
    {
        const char* name;
        bool fileDevice;
        CItemPtr item;
        const char* ending;  // the Filesystem element's last attributes
    } cases[] = {
        {"job with the change time", false, onDevice(std::make_shared<CItem>(CBagPtr(), "/d/x"), 0x1A),
         " FileSize=\"42\" FileId=\"0x000000000000001A\"/></Metadata>"},
        {"file read in place", true, onDevice(std::make_shared<CItem>(CBagPtr(), "/d/x"), 0x1A),
         " FileSize=\"42\" FileId=\"0x000000000000001A\" Device=\"7\"/></Metadata>"},
        {"file id unknown", true, onDevice(std::make_shared<CItem>(CBagPtr(), "/d/x"), 0), " FileSize=\"42\"/></Metadata>"},
        {"file read through a snapshot copy", true,
         onDevice(std::make_shared<CItem>(CBagPtr(), "/snap/1/d/x", "/d/x"), 0x1A), " FileSize=\"42\" FileId=\"0x000000000000001A\"/></Metadata>"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        // The device choice is a constructor argument, so each case needs a formatter of its own.
        ASSERT_FALSE(CContentContainerFormatter(c.fileDevice).CreateMetadata(c.item, text).IsError()) << c.name;
        const std::string ending = c.ending;
        // The size is compared first because the subtraction is unsigned: for a text shorter than
        // the ending it would wrap to a huge position and compare would throw. Strictly greater
        // also demands that something stands before the ending.
        EXPECT_TRUE(text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
            << c.name << ": " << text;
    }
}

TEST(MetadataDocumentTest, FolderDocumentHoldsFolderParentIdAndIdentity)
{
    CContentContainerFormatter formatter;
    CItemPtr ptrItem = Item("/d/x", false, 7, true);
    std::string text;
    // The item's own inode 7 and its selection must not leak into the document of its folder. No
    // parent id is set yet, so nothing but the folder mark is left to write.
    ASSERT_FALSE(formatter.CreateParentMetadata(ptrItem, text).IsError());
    EXPECT_EQ("<Metadata><Filesystem Folder=\"true\"/></Metadata>", text);
    // The row of an item's folder made from the item: the folder's inode is the item's parent id.
    ptrItem->SetParentFileId(0x10);
    ASSERT_FALSE(formatter.CreateParentMetadata(ptrItem, text).IsError());
    EXPECT_EQ("<Metadata><Filesystem Folder=\"true\" FileId=\"0x0000000000000010\" Inode=\"0x0000000000000010\"/></Metadata>",
              text);
    // A folder's own row: its parent's id, its device and inode, and the collect mark when the scan
    // selected the folder.
    ptrItem = Item("/d/x", true, 0x2A, true);
    ptrItem->SetParentFileId(0x10);
    // FileId here is the parent's id, 0x10, while the folder's own inode 0x2A goes to Inode.
    // CreateMetadata differs: for a folder it puts the folder's own inode in FileId.
    ASSERT_FALSE(formatter.CreateFolderMetadata(ptrItem, text).IsError());
    EXPECT_EQ("<Metadata><Filesystem Folder=\"true\" FileId=\"0x0000000000000010\" Device=\"0\" "
              "Inode=\"0x000000000000002A\"/><State Collect=\"true\"/></Metadata>",
              text);
    // Its inode unknown (no status), or the folder read through a snapshot copy: no identity.
    ptrItem = std::make_shared<CItem>(CBagPtr(), "/d/y");
    // Sets the kind without a status, so the item is known to be a folder while its inode stays
    // unknown.
    ptrItem->SetFileType(S_IFDIR);
    ASSERT_FALSE(formatter.CreateFolderMetadata(ptrItem, text).IsError());
    EXPECT_EQ("<Metadata><Filesystem Folder=\"true\"/></Metadata>", text);
    ptrItem = std::make_shared<CItem>(CBagPtr(), "/snap/1/d/x", "/d/x");
    struct stat status = {};
    status.st_mode = S_IFDIR | 0755;
    status.st_ino = 0x2A;
    ptrItem->SetStatData(status);
    ptrItem->SetParentFileId(0x10);
    // Both methods must give the same text for a snapshot item. The parent id is still written as
    // FileId, but Inode is dropped even by CreateParentMetadata, which wrote it from the same id
    // 0x10 above.
    for (bool parent : {false, true})
    {
        ASSERT_FALSE((parent ? formatter.CreateParentMetadata(ptrItem, text) : formatter.CreateFolderMetadata(ptrItem, text))
                         .IsError());
        EXPECT_EQ("<Metadata><Filesystem Folder=\"true\" FileId=\"0x0000000000000010\"/></Metadata>", text);
    }
}

// Most expected texts are cut from the input: 11 is the length of the closing Metadata tag, and 23
// that of the State element with Collect alone. Cutting 11 characters makes room for the new State
// element before the closing tag; for a document already collected, 34 go, so the old State is
// replaced and not doubled.
TEST(MetadataDocumentTest, UpdateMarksCollectedAndKeepsTheRest)
{
    CContentContainerFormatter formatter;
    std::string unselected, selected, withDevice;
    ASSERT_FALSE(formatter.CreateMetadata(Item("/d/x", false, 9, false), unselected).IsError());
    ASSERT_FALSE(formatter.CreateMetadata(Item("/d/x", false, 9, true), selected).IsError());
    ASSERT_FALSE(CContentContainerFormatter(true).CreateMetadata(Item("/d/x", false, 9, false), withDevice).IsError());
    // Makes sure this input really carries a device; without it the case "file with its device"
    // would only repeat "no state".
    ASSERT_NE(std::string::npos, withDevice.find("FileId=\"0x0000000000000009\" Device=\"0\"/>"));
    struct Case
    {
        const char* name;
        std::string input;
        // Compared whole, so an attribute that is lost, moved or escaped differently fails the
        // case. An empty input is no error: it yields a complete document holding just the state.
        std::string expected;
    } cases[] = {
        {"no state", unselected,
         unselected.substr(0, unselected.size() - 11) + "<State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"already collected", selected,
         selected.substr(0, selected.size() - 11 - 23) + "<State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"file with its device", withDevice,
         withDevice.substr(0, withDevice.size() - 11) + "<State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"empty", "", "<Metadata><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"folder", "<Metadata><Filesystem Folder=\"true\" FileId=\"0x0000000000000010\" Device=\"0\" Inode=\"0x000000000000002A\"/></Metadata>",
         "<Metadata><Filesystem Folder=\"true\" FileId=\"0x0000000000000010\" Device=\"0\" "
         "Inode=\"0x000000000000002A\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"time before 1970", "<Metadata><Filesystem CreationTime=\"-5\" FileSize=\"0\"/></Metadata>",
         "<Metadata><Filesystem CreationTime=\"-5\" FileSize=\"0\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        // Documents the scan does not write (an older version's, a store written by hand): written
        // again as the XML library gives them, attributes in the document's order, text escaped.
        {"attributes out of order", "<Metadata><Filesystem FileSize=\"1\" CreationTime=\"5\"/></Metadata>",
         "<Metadata><Filesystem CreationTime=\"5\" FileSize=\"1\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"unknown attribute first", "<Metadata><Filesystem Extra=\"1\" FileSize=\"1\"/></Metadata>",
         "<Metadata><Filesystem FileSize=\"1\" Extra=\"1\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"blanks between attributes", "<Metadata><Filesystem  FileSize=\"1\" /></Metadata>",
         "<Metadata><Filesystem FileSize=\"1\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"value to escape", "<Metadata><Filesystem FileSize=\"1&gt;2\"/></Metadata>",
         "<Metadata><Filesystem FileSize=\"1&gt;2\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
        {"text after the element", "<Metadata><Filesystem FileSize=\"1\"/>x</Metadata>",
         "<Metadata>x<Filesystem FileSize=\"1\"/><State Collect=\"true\" Updated=\"true\"/></Metadata>"},
    };
    for (const Case& c : cases)
    {
        // UpdateMetadata changes the string it is given, so it works on a copy and the case keeps
        // its input.
        std::string text = c.input;
        ASSERT_FALSE(formatter.UpdateMetadata(text, IContentContainerFormatter::eCollectState, 1).IsError()) << c.name;
        EXPECT_EQ(c.expected, text) << c.name;
    }
}

TEST(MetadataDocumentTest, UpdateRefusesOtherTypesAndBrokenText)
{
    CContentContainerFormatter formatter;
    std::string text = "<Metadata>";
    // The text is already broken here, as its root element is never closed, yet the error expected
    // is the one about the type. The type therefore has to be checked before the text is parsed.
    CZuError error = formatter.UpdateMetadata(text, IContentContainerFormatter::MetadataType(1), 1);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("No update function found for this meta data type "));
    error = formatter.UpdateMetadata(text, IContentContainerFormatter::eCollectState, 1);
    ASSERT_TRUE(error.IsError());
    // The message quotes the document that could not be loaded, so the damaged row can be
    // recognised from the error alone.
    EXPECT_NE(std::string::npos, error.AsString().find("LoadFromString failed, Metadata=[<Metadata>]"));
    // After both failures the caller's text must be as it was, so a refused update cannot replace
    // a document with a partial one.
    EXPECT_EQ("<Metadata>", text);
}
