// The lines of a scan-failure list: what the writer puts there is read back exactly, whatever the
// name or the error text holds, and a list written raw (by an older proxy client) is still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ScanEngine/CFailureListLine.h"

namespace
{
struct WrittenCase
{
    const char* what;
    std::string path;
    int code;
    std::string text;
};

const std::vector<WrittenCase>& WrittenCases()
{
    static const std::vector<WrittenCase> cases = [] {
        std::vector<WrittenCase> rows = {
            {"a line feed and a whole failure line", "/QSYS.LIB/U.LIB/OBJ2\nFolder /QSYS.LIB/S.LIB/X:13#Not authorized", 13,
             "Permission denied"},
            {"a carriage return, a tab and other control bytes", std::string("/a\rb\tc\x01" "d\x7f", 10), 2, "x"},
            {"a backslash that looks like an escape", "/a\\nb\\x0a\\", 5, "c:\\n#"},
            {"percent forms that look encoded", "/a%0A%25%zz%", 5, "100%3A full%"},
            {"separators", "/a:13#b|c", 13, "Error: bad # 2"},
            {"marker-like start and blanks at the ends", "# x ", 1, " lead#trail "},
            {"a line break in the text", "/t", 1, "first\nsecond\r"},
            {"no text", "/a#b", 7, ""},
            {"a negative code", "/n", -3, "n"},
            {"a name without a leading slash", "QGPL lib", 0, "t"},
        };
        std::string longName;
        for (int i = 0; i < 4000; ++i)
            longName += char(1 + (i * 7) % 255);
        rows.push_back({"4,000 bytes of every byte value", "/" + longName, 36, "File name too long"});
        return rows;
    }();
    return cases;
}
}  // namespace

// Whatever a name or a text holds, the line holds neither a line break nor a zero byte, and it is
// read back as written.
TEST(FailureListLine, WhatIsWrittenIsReadBackExactly)
{
    for (const WrittenCase& row : WrittenCases())
    {
        SCOPED_TRACE(row.what);
        const std::string line = CFailureListLine::Format("Folder", row.path, row.code, row.text);
        EXPECT_EQ(std::string::npos, line.find_first_of(std::string("\n\r\0", 3))) << line;
        CFailureListLine::SFields fields;
        CFailureListLine::Parse(line, fields);
        EXPECT_EQ("Folder", fields.kind);
        EXPECT_EQ(row.path, fields.path);
        EXPECT_TRUE(fields.bHasCode);
        EXPECT_EQ(row.code, fields.nCode);
        EXPECT_EQ(!row.text.empty(), fields.bHasText);
        EXPECT_EQ(row.text, fields.text);
    }
}

// Lines an older client wrote raw: ordinary ones read as before; a "%" that the encoding would
// not have written leaves the name as it stands; a ":" or "#" in the name or the text does not
// move the code or the text.
TEST(FailureListLine, RawLinesOfAnOlderClientAreStillRead)
{
    struct Row
    {
        const char* line;
        const char* item;
        const char* kind;
        const char* path;
        bool bHasCode;
        int code;
        bool bHasText;
        const char* text;
    };
    const Row rows[] = {
        {"Folder /QSYS.LIB/X:5", "Folder /QSYS.LIB/X", "Folder", "/QSYS.LIB/X", true, 5, false, ""},
        {"Object /QSYS.LIB/A:B#C.FILE:5#Disk error", "Object /QSYS.LIB/A:B#C.FILE", "Object", "/QSYS.LIB/A:B#C.FILE", true, 5,
         true, "Disk error"},
        {"Object /Q/100%.FILE:13#CPF9802: Not authorized", "Object /Q/100%.FILE", "Object", "/Q/100%.FILE", true, 13, true,
         "CPF9802: Not authorized"},
        {"Folder /Q/a%41b:13#100% full", "Folder /Q/a%41b", "Folder", "/Q/a%41b", true, 13, true, "100% full"},
        {"Folder /a#b:13", "Folder /a#b", "Folder", "/a#b", true, 13, false, ""},
        {"File /a: -3#t", "File /a", "File", "/a", true, -3, true, "t"},
        {"Library QGPL unreadable#x", "Library QGPL unreadable#x", "Library", "QGPL unreadable#x", false, 0, true, "x"},
        {"Object /x:abc#t", "Object /x", "Object", "/x", true, 0, true, "t"},
        {"NoBlank:7", "NoBlank", "NoBlank", "NoBlank", true, 7, false, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.line);
        CFailureListLine::SFields fields;
        CFailureListLine::Parse(row.line, fields);
        EXPECT_EQ(row.item, fields.item);
        EXPECT_EQ(row.kind, fields.kind);
        EXPECT_EQ(row.path, fields.path);
        EXPECT_EQ(row.bHasCode, fields.bHasCode);
        EXPECT_EQ(row.code, fields.nCode);
        EXPECT_EQ(row.bHasText, fields.bHasText);
        EXPECT_EQ(row.text, fields.text);
    }
}
