#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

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
    EXPECT_FALSE(parser.GetItemInfo(ptrInfo, fields).IsError());
    return std::dynamic_pointer_cast<CDirChangeItemInfo>(ptrInfo);
}
} // namespace

TEST(DirChangeRecordTest, FormattedTextOfBothForms)
{
    CDirChangeItemFormatter v1;
    CDirChangeItemFormatterV2 v2;
    const CTimeStamp changed = CTimeStamp::FromUnixTime(1700000000);
    struct Case
    {
        FVBasePtr info;
        const char* textV1;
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
        std::vector<std::string> fields;
        bool selected;
        int collect;
        int frequency;
        bool aclOnly;
    } cases[] = {
        {"no fields: defaults", {}, false, 0, 0, false},
        {"unknown fields only", {"<XY>1", "plain"}, false, 0, 0, false},
        {"all set", {"<IS>1", "<CI>4", "<BFQ>1", "<ACL>1"}, true, 4, 1, true},
        {"tags in any case", {"<is>1", "<ci>9", "<bfq>1", "<Acl>1"}, true, 9, 1, true},
        {"selected only for '1'", {"<IS>2", "<ACL>0"}, false, 0, 0, false},
        {"selected without value", {"<IS>"}, false, 0, 0, false},
        {"word as value", {"<IS>yes"}, false, 0, 0, false},
        {"hexadecimal frequency", {"<BFQ>0x3"}, false, 0, 3, false},
        {"frequency keeps four bits", {"<BFQ>17"}, false, 0, 1, false},
        {"negative collect file", {"<CI>-12"}, false, -12, 0, false},
        {"later field wins", {"<CI>2", "<CI>5"}, false, 5, 0, false},
        {"collect file read like atoi", {"<CI> 7abc"}, false, 7, 0, false},
        {"collect file overflow held", {"<CI>99999999999999"}, false, INT_MAX, 0, false},
        {"change time ignored by the first form", {"<RT>1700000000", "<IS>1"}, true, 0, 0, false},
    };
    CDirChangeItemParser parser;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CDirChangeItemInfo> ptrInfo = Parse(parser, c.fields);
        ASSERT_TRUE(ptrInfo);
        EXPECT_FALSE(std::dynamic_pointer_cast<CDirChangeItemInfoV2>(ptrInfo));
        EXPECT_EQ(c.selected, ptrInfo->isSelected());
        EXPECT_EQ(c.collect, ptrInfo->GetCollectFileId());
        EXPECT_EQ(c.frequency, int(ptrInfo->GetBackupFrequency()));
        EXPECT_EQ(c.aclOnly, ptrInfo->IsACLOnly());
        EXPECT_FALSE(ptrInfo->GetIsDeleted());
    }
}

TEST(DirChangeRecordTest, SecondFormCarriesTheChangeTime)
{
    CDirChangeItemParserV2 parser;
    CDirChangeItemFormatterV2 formatter;
    const CTimeStamp changed = CTimeStamp::FromUnixTime(1712345678);
    FVBasePtr written = std::make_shared<CDirChangeItemInfoV2Impl>(changed, true, 6, kFullOnly, true);

    auto ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, Fields(formatter.GetFormattedData(written))));
    ASSERT_TRUE(ptrInfo);
    EXPECT_EQ(changed, ptrInfo->GetRefTime());
    EXPECT_TRUE(ptrInfo->isSelected());
    EXPECT_EQ(6, ptrInfo->GetCollectFileId());
    EXPECT_EQ(kFullOnly, ptrInfo->GetBackupFrequency());
    EXPECT_TRUE(ptrInfo->IsACLOnly());

    // A first-form record read by the second-form parser has no change time.
    CDirChangeItemFormatter v1;
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, Fields(v1.GetFormattedData(written))));
    ASSERT_TRUE(ptrInfo);
    EXPECT_EQ(CTimeStamp(), ptrInfo->GetRefTime());
    EXPECT_EQ(6, ptrInfo->GetCollectFileId());

    // Hexadecimal change times are read too; 0 means none.
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, {"<rt>0x10"}));
    EXPECT_EQ(CTimeStamp::FromUnixTime(16), ptrInfo->GetRefTime());
    ptrInfo = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(Parse(parser, {"<RT>0"}));
    EXPECT_EQ(CTimeStamp(), ptrInfo->GetRefTime());
}
