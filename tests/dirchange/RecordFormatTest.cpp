/*
 * Pins down the text form of dir-change records: the fields <RT>, <IS>, <CI>, <BFQ>, <ACL>, <ID>
 * and <SZ> that follow kind and path in an image line. Values go through the formatters of the
 * first and the second form, which differ in the change time <RT>, and the text or its split
 * fields go back through the matching parsers. The tests compare exact strings, because images
 * written earlier must stay readable. Damaged fields have to be refused both by GetItemInfo, which
 * works on split fields, and by CheckInfo, which works on the joined text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Scan/CDirChangeItemFormatterV2.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"
#include "Scan/CDirChangeItemParserV2.h"

namespace
{
const eDirChangeItemBackupFrequency kNormal = eDirChangeItemBackupFrequencyNormal;
const eDirChangeItemBackupFrequency kFullOnly = eDirChangeItemBackupFrequencyFullOnly;

// A value read back the way the index reads a record: its text split into fields.
std::vector<std::string> Fields(const std::string& text)
{
    return CPathCacheRecord::SplitFields(text);
}

std::shared_ptr<CDirChangeItemInfo> Parse(const CFlatFileIndexParser& parser, const std::vector<std::string>& fields)
{
    FVBasePtr ptrInfo;
    // A parse error is reported here, but the helper still returns, since ASSERT cannot be used in
    // a function with a result.
    EXPECT_FALSE(parser.GetItemInfo(ptrInfo, fields).IsError());
    // Null when nothing was parsed or the value is of another kind, so callers check the pointer
    // before they use it.
    return std::dynamic_pointer_cast<CDirChangeItemInfo>(ptrInfo);
}
} // namespace

TEST(DirChangeRecordTest, FormattedTextOfBothForms)
{
    CDirChangeItemFormatter v1;
    CDirChangeItemFormatterV2 v2;
    // The first form has no field for this time: the same value gives "|<IS>1|<CI>2" there and
    // "|<RT>1700000000|<IS>1|<CI>2" in the second form.
    const CTimeStamp changed = CTimeStamp::FromUnixTime(1700000000);
    struct Case
    {
        // The value's own type decides about <RT>: a first-form value gives the same text from
        // both formatters, while a second-form value without a time is written as <RT>0.
        FVBasePtr info;
        const char* textV1;
        // <IS> and <CI> are written even when they are 0; <BFQ> and <ACL> are left out for the
        // normal frequency and for false, so a reader has to take their absence as those defaults.
        const char* textV2;
    } cases[] = {
        {std::make_shared<CDirChangeItemInfoImpl>(false, 0, kNormal, false), "|<IS>0|<CI>0", "|<IS>0|<CI>0"},
        {std::make_shared<CDirChangeItemInfoImpl>(true, 3, kNormal, false), "|<IS>1|<CI>3", "|<IS>1|<CI>3"},
        {std::make_shared<CDirChangeItemInfoImpl>(false, 0, kFullOnly, true), "|<IS>0|<CI>0|<BFQ>1|<ACL>1",
         "|<IS>0|<CI>0|<BFQ>1|<ACL>1"},
        {std::make_shared<CDirChangeItemInfoImpl>(true, -7, kNormal, false), "|<IS>1|<CI>-7", "|<IS>1|<CI>-7"},
        {std::make_shared<CDirChangeItemInfoV2Impl>(changed, true, 2, kNormal, false), "|<IS>1|<CI>2",
         "|<RT>1700000000|<IS>1|<CI>2"},
        {std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp(), false, 0, kNormal, false), "|<IS>0|<CI>0",
         "|<RT>0|<IS>0|<CI>0"},
        // Another kind of value: the base text only, which is empty.
        {std::make_shared<FVBase>(), "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.textV1, v1.GetFormattedData(c.info));
        EXPECT_EQ(c.textV2, v2.GetFormattedData(c.info));
    }
}

TEST(DirChangeRecordTest, FieldsAreReadAsTheRecordHoldsThem)
{
    struct Case
    {
        const char* name;
        // Already split, so without the bars. Tags match in any letter case, unknown tags and
        // plain words are skipped, and of two fields with the same tag the later one counts: <CI>2
        // then <CI>5 gives 5.
        std::vector<std::string> fields;
        bool selected;
        int collect;
        // The number in <BFQ>: 0 is the normal frequency, 1 is full-only.
        int frequency;
        bool aclOnly;
    } cases[] = {
        {"no fields: defaults", {}, false, 0, 0, false},
        {"unknown fields only", {"<XY>1", "plain"}, false, 0, 0, false},
        {"all set", {"<IS>1", "<CI>4", "<BFQ>1", "<ACL>1"}, true, 4, 1, true},
        {"tags in any case", {"<is>1", "<ci>9", "<bfq>1", "<Acl>1"}, true, 9, 1, true},
        {"flags and frequency 0", {"<IS>0", "<ACL>0", "<BFQ>0"}, false, 0, 0, false},
        {"negative collect file", {"<CI>-12"}, false, -12, 0, false},
        {"collect file at the ends of its range", {"<CI>-2147483648"}, false, INT_MIN, 0, false},
        {"collect file at the ends of its range", {"<CI>2147483647"}, false, INT_MAX, 0, false},
        {"later field wins", {"<CI>2", "<CI>5"}, false, 5, 0, false},
        {"change time ignored by the first form", {"<RT>1700000000", "<IS>1"}, true, 0, 0, false},
        {"a damaged change time too: the first form does not read it", {"<RT>0x10", "<IS>1"}, true, 0, 0, false},
    };
    CDirChangeItemParser parser;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CDirChangeItemInfo> ptrInfo = Parse(parser, c.fields);
        ASSERT_TRUE(ptrInfo);
        // The first form must not yield the second form's type, since that would promise a change
        // time the parser never read.
        EXPECT_FALSE(std::dynamic_pointer_cast<CDirChangeItemInfoV2>(ptrInfo));
        EXPECT_EQ(c.selected, ptrInfo->isSelected());
        EXPECT_EQ(c.collect, ptrInfo->GetCollectFileId());
        EXPECT_EQ(c.frequency, int(ptrInfo->GetBackupFrequency()));
        EXPECT_EQ(c.aclOnly, ptrInfo->IsACLOnly());
        // None of the fields in these cases marks an item as deleted, so the flag keeps its
        // default.
        EXPECT_FALSE(ptrInfo->GetIsDeleted());
    }
}

TEST(DirChangeRecordTest, SecondFormCarriesTheChangeTime)
{
    CDirChangeItemParserV2 parser;
    CDirChangeItemFormatterV2 formatter;
    const CTimeStamp changed = CTimeStamp::FromUnixTime(1712345678);
    // No member has its default value, so a field lost on the way out or back shows up in the
    // checks below.
    FVBasePtr written = std::make_shared<CDirChangeItemInfoV2Impl>(changed, true, 6, kFullOnly, true);

    // Round trip: formatted to one text, split into fields as for a loaded record, then parsed.
    auto ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, Fields(formatter.GetFormattedData(written))));
    ASSERT_TRUE(ptrInfo);
    EXPECT_EQ(changed, ptrInfo->GetRefTime());
    EXPECT_TRUE(ptrInfo->isSelected());
    EXPECT_EQ(6, ptrInfo->GetCollectFileId());
    EXPECT_EQ(kFullOnly, ptrInfo->GetBackupFrequency());
    EXPECT_TRUE(ptrInfo->IsACLOnly());

    // A first-form record read by the second-form parser has no change time.
    CDirChangeItemFormatter v1;
    // The same value written in the first form: <RT> is missing, so the time is the empty
    // CTimeStamp(), while the other fields, such as <CI>6, still arrive.
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, Fields(v1.GetFormattedData(written))));
    ASSERT_TRUE(ptrInfo);
    EXPECT_EQ(CTimeStamp(), ptrInfo->GetRefTime());
    EXPECT_EQ(6, ptrInfo->GetCollectFileId());

    // 0 means none; a time before 1970 is negative.
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, {"<rt>16"}));
    EXPECT_EQ(CTimeStamp::FromUnixTime(16), ptrInfo->GetRefTime());
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, {"<RT>0"}));
    // The formatter writes an empty time as <RT>0, so the parser has to turn 0 back into
    // CTimeStamp().
    EXPECT_EQ(CTimeStamp(), ptrInfo->GetRefTime());
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, {"<RT>-86400"}));
    // -86400 is one day before the start of 1970. A minus sign is therefore valid in <RT>, as it
    // is in <CI>, but not in <BFQ>, <ID> or <SZ>.
    EXPECT_EQ(CTimeStamp::FromUnixTime(-86400), ptrInfo->GetRefTime());
}

// A field of a known tag whose value the formatter could not have written is damage: the parse
// fails (no value is made up, nothing is cast into the frequency's enumeration) and the check the
// index runs over every record of a loaded image refuses the same text, naming the field.
TEST(DirChangeRecordTest, DamagedFieldsAreRefused)
{
    struct Case
    {
        const char* name;
        // The values lie just past a limit or in a spelling the formatters do not use. 2147483648
        // is INT_MAX + 1; <BFQ>17 has 1 in its low four bits and would pass for full-only if the
        // rest were cut off; "+3" and "03" would both read as 3 in a lenient number parser.
        std::vector<std::string> fields;
        const char* field;    // named in the reason
        // Set for the <RT> cases: the first form skips that field, so the same text must pass
        // there.
        bool secondFormOnly;  // the first form does not read the field
    } cases[] = {
        {"frequency out of the enumeration", {"<BFQ>2"}, "<BFQ>", false},
        {"frequency far out", {"<IS>1", "<bfq>7"}, "<BFQ>", false},
        {"frequency of more than four bits", {"<BFQ>17"}, "<BFQ>", false},
        {"hexadecimal frequency", {"<BFQ>0x1"}, "<BFQ>", false},
        {"negative frequency", {"<BFQ>-1"}, "<BFQ>", false},
        {"frequency without value", {"<BFQ>"}, "<BFQ>", false},
        {"selected neither 0 nor 1", {"<IS>2"}, "<IS>", false},
        {"selected without value", {"<IS>"}, "<IS>", false},
        {"word as value", {"<IS>yes"}, "<IS>", false},
        {"ACL-only neither 0 nor 1", {"<ACL>11"}, "<ACL>", false},
        {"collect file with text after it", {"<CI> 7abc"}, "<CI>", false},
        {"collect file out of the int range", {"<CI>99999999999999"}, "<CI>", false},
        {"collect file just out of the int range", {"<CI>2147483648"}, "<CI>", false},
        {"collect file with a plus", {"<CI>+3"}, "<CI>", false},
        {"collect file with a leading zero", {"<CI>03"}, "<CI>", false},
        {"collect file with a line's carriage return", {"<CI>3\r"}, "<CI>", false},
        {"a damaged field after good ones", {"<IS>1", "<CI>4", "<BFQ>9"}, "<BFQ>", false},
        {"change time in hexadecimal", {"<RT>0x10"}, "<RT>", true},
        {"change time that is no number", {"<RT>soon"}, "<RT>", true},
        {"change time out of 64 bits", {"<RT>99999999999999999999"}, "<RT>", true},
        {"identity without inode", {"<ID>7"}, "<ID>", false},
        {"identity with an empty inode", {"<ID>7:"}, "<ID>", false},
        {"identity without device", {"<id>:42"}, "<ID>", false},
        {"identity with a leading zero", {"<ID>07:42"}, "<ID>", false},
        {"identity with a sign", {"<ID>7:-42"}, "<ID>", false},
        {"identity with a third number", {"<ID>7:42:1"}, "<ID>", false},
        {"identity out of 64 bits", {"<ID>18446744073709551616:1"}, "<ID>", false},
        {"identity in hexadecimal", {"<IS>1", "<ID>7:0x2A"}, "<ID>", false},
        {"size with a sign", {"<ID>7:42", "<SZ>-1"}, "<SZ>", false},
        {"size with a leading zero", {"<ID>7:42", "<sz>012"}, "<SZ>", false},
        {"size out of 64 bits", {"<ID>7:42", "<SZ>18446744073709551616"}, "<SZ>", false},
        {"empty size", {"<ID>7:42", "<SZ>"}, "<SZ>", false},
    };
    CDirChangeItemParser v1;
    CDirChangeItemParserV2 v2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Joins the fields into the text CheckInfo takes: "<IS>1" and "<bfq>7" become
        // "|<IS>1|<bfq>7". Parse and check thus judge the same record.
        std::string text;
        for (const std::string& field : c.fields)
            text += "|" + field;
        for (const CDirChangeItemParser* parser : {static_cast<const CDirChangeItemParser*>(&v1),
                                                   static_cast<const CDirChangeItemParser*>(&v2)})
        {
            // Comparing addresses is enough to tell the forms apart, as v1 and v2 are the only two
            // parsers in the loop.
            const bool bReads = parser == &v2 || !c.secondFormOnly;
            FVBasePtr ptrInfo;
            const CZuError error = parser->GetItemInfo(ptrInfo, c.fields);
            std::string why;
            const bool bChecked = parser->CheckInfo(text, why);
            // A field this form does not read must not make it fail: <RT>0x10 passes both calls of
            // the first form.
            if (!bReads)
            {
                EXPECT_FALSE(error.IsError()) << error.AsString();
                EXPECT_TRUE(bChecked) << why;
                continue;
            }
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
            // No half-filled value comes back, even when good fields stood before the damaged one.
            EXPECT_FALSE(ptrInfo);
            EXPECT_FALSE(bChecked);
            // The reason names the tag in capitals, even where the record has it in small letters,
            // as in "<bfq>7".
            EXPECT_NE(std::string::npos, why.find(c.field)) << why;
            EXPECT_NE(std::string::npos, error.AsString().find(c.field)) << error.AsString();
        }
    }
    // What the formatters write passes the check.
    CDirChangeItemFormatterV2 formatter;
    std::string why;
    // Values at the edges: a time before 1970, INT_MIN and INT_MAX as collect file, and the empty
    // time. Were the check stricter than the formatter here, it would refuse images the program
    // wrote itself.
    for (const FVBasePtr& info :
         {FVBasePtr(std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp::FromUnixTime(-5), true, INT_MIN, kFullOnly, true)),
          FVBasePtr(std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp(), false, INT_MAX, kNormal, false))})
    {
        EXPECT_TRUE(v2.CheckInfo(formatter.GetFormattedData(info), why)) << formatter.GetFormattedData(info) << why;
        // Second-form text also passes the first form's check, which skips <RT>.
        EXPECT_TRUE(v1.CheckInfo(formatter.GetFormattedData(info), why)) << why;
    }
    // A record without information is valid, and so are unknown tags and plain words, just as the
    // parser skips them.
    EXPECT_TRUE(v2.CheckInfo("", why));
    EXPECT_TRUE(v2.CheckInfo("|<XY>anything|plain", why));
}

// A folder's identity is the index's own field, after every record form's fields: written when
// the value carries one, read back by every form's parser in any letter case (the later field
// wins), and absent in records of older images, which read as before.
TEST(DirChangeRecordTest, FolderIdentityIsTheLastFieldOfEveryForm)
{
    CDirChangeItemFormatter v1;
    CDirChangeItemFormatterV2 v2;
    auto ptrFirst = std::make_shared<CDirChangeItemInfoImpl>(true, 3, kNormal, false);
    ptrFirst->SetIdentity(CDirChangeItemIdentity(7, 42));
    auto ptrSecond = std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp::FromUnixTime(1700000000), false, 1, kFullOnly, false);
    // UINT64_MAX is 18446744073709551615 in decimal; both numbers must come out unsigned and in
    // full.
    ptrSecond->SetIdentity(CDirChangeItemIdentity(UINT64_MAX, UINT64_MAX));
    EXPECT_EQ("|<IS>1|<CI>3|<ID>7:42", v1.GetFormattedData(ptrFirst));
    EXPECT_EQ("|<IS>1|<CI>3|<ID>7:42", v2.GetFormattedData(ptrFirst));
    EXPECT_EQ("|<RT>1700000000|<IS>0|<CI>1|<BFQ>1|<ID>18446744073709551615:18446744073709551615",
              v2.GetFormattedData(ptrSecond));
    CDirChangeItemIdentity file(7, 43);
    file.SetSize(UINT64_MAX);
    // Replaces the identity 7:42 set above, so the text holds one <ID>, now followed by the size.
    ptrFirst->SetIdentity(file);
    EXPECT_EQ("|<IS>1|<CI>3|<ID>7:43|<SZ>18446744073709551615", v1.GetFormattedData(ptrFirst));

    struct Case
    {
        const char* name;
        std::vector<std::string> fields;
        // A flag of its own, because zero numbers do not mean "no identity": <ID>0:1 is set, with
        // device 0.
        bool set;
        uint64_t device;
        uint64_t inode;
        // -1 stands for "no size", which keeps it apart from a real size of 0, as in <sz>0.
        int64_t size = -1;  // none kept
    } cases[] = {
        {"a record of an older image", {"<IS>1", "<CI>3"}, false, 0, 0},
        {"identity", {"<IS>1", "<CI>3", "<ID>7:42"}, true, 7, 42},
        {"identity alone (an image without item information)", {"<ID>0:1"}, true, 0, 1},
        {"tag in any case", {"<id>7:42"}, true, 7, 42},
        {"the later field wins", {"<ID>7:42", "<ID>8:43"}, true, 8, 43},
        {"the largest numbers", {"<ID>18446744073709551615:18446744073709551615"}, true, UINT64_MAX, UINT64_MAX},
        {"a file's identity with its size", {"<IS>1", "<CI>3", "<ID>7:43", "<SZ>11"}, true, 7, 43, 11},
        {"a size before its identity, in any case", {"<sz>0", "<ID>7:43"}, true, 7, 43, 0},
        {"a size without identity is not kept", {"<IS>1", "<SZ>11"}, false, 0, 0},
    };
    CDirChangeItemParser parserV1;
    CDirChangeItemParserV2 parserV2;
    for (const Case& c : cases)
    {
        // The identity belongs to both forms, so both parsers have to give the same result for
        // every case.
        for (const CFlatFileIndexParser* parser : {static_cast<const CFlatFileIndexParser*>(&parserV1),
                                                   static_cast<const CFlatFileIndexParser*>(&parserV2)})
        {
            SCOPED_TRACE(c.name);
            std::shared_ptr<CDirChangeItemInfo> ptrInfo = Parse(*parser, c.fields);
            ASSERT_TRUE(ptrInfo);
            EXPECT_EQ(c.set, ptrInfo->GetIdentity().IsSet());
            EXPECT_EQ(c.device, ptrInfo->GetIdentity().GetDevice());
            EXPECT_EQ(c.inode, ptrInfo->GetIdentity().GetInode());
            // A size counts only together with an identity: <SZ>11 alone leaves HasSize() false
            // and GetSize() 0. Their order does not matter, so <sz>0 before <ID>7:43 is kept.
            EXPECT_EQ(c.size >= 0, ptrInfo->GetIdentity().HasSize());
            EXPECT_EQ(uint64_t(c.size >= 0 ? c.size : 0), ptrInfo->GetIdentity().GetSize());
        }
    }

    // The image line of a record written without item information keeps an item's identity
    // (with its size) only; a file's without identity keeps nothing.
    struct LineCase
    {
        char kind;
        const char* info;
        const char* withInfo;
        // Just the <ID> and <SZ> fields survive: "|<RT>5|<IS>1|<CI>3|<ID>7:42" shrinks to
        // "|<ID>7:42", and a record without an identity to its kind and path, "D|/d".
        const char* without;
    } lines[] = {
        {'D', "|<IS>1|<CI>3|<ID>7:42", "D|/d|<IS>1|<CI>3|<ID>7:42", "D|/d|<ID>7:42"},
        {'D', "|<RT>5|<IS>1|<CI>3|<ID>7:42", "D|/d|<RT>5|<IS>1|<CI>3|<ID>7:42", "D|/d|<ID>7:42"},
        {'D', "|<IS>1|<CI>3", "D|/d|<IS>1|<CI>3", "D|/d"},
        {'F', "|<IS>1|<CI>3", "F|/d|<IS>1|<CI>3", "F|/d"},
        // A file's identity keeps its size beside it, in both forms of line.
        {'F', "|<IS>1|<CI>3|<ID>7:43|<SZ>11", "F|/d|<IS>1|<CI>3|<ID>7:43|<SZ>11", "F|/d|<ID>7:43|<SZ>11"},
    };
    for (const LineCase& c : lines)
    {
        CPathCacheRecord record;
        record.kind = c.kind;
        record.path = "/d";
        record.info = c.info;
        // AppendLine adds to the string it is given, so each form of the line starts from an empty
        // one. The expected texts show that it adds no line break.
        std::string with, without;
        record.AppendLine(with, true);
        record.AppendLine(without, false);
        EXPECT_EQ(c.withInfo, with);
        EXPECT_EQ(c.without, without);
    }
}
