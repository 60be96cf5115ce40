/*
 * Checks the text form of a true-up item, a run of "|<TAG>value" fields. The round trip goes from
 * a filled item through FormatFields, is split by Fields, read by Parse and compared getter by
 * getter. The tolerance test skips the formatting and hands the parser fields written by hand, and
 * the last test covers the formatter and the factory that handle the same item through its base
 * class.
 */
#include <gtest/gtest.h>

#include "Base/FXString.h"
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemInfoFactory.h"
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"

namespace
{
// The text opens with a separator, so splitting yields an empty first piece, which is dropped:
// "|<IS>1|<CI>3" leaves "<IS>1" and "<CI>3".
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields = FXString::Split(text, "|");
    EXPECT_TRUE(!fields.empty() && fields[0].empty()) << text;
    fields.erase(fields.begin());
    return fields;
}

// The cast gives null when the parser set no item or one of another class, so callers assert on
// the result before using it.
CTrueUpDirChangeItemDataImplPtr Parse(const std::vector<std::string>& fields)
{
    FVBasePtr info;
    EXPECT_FALSE(CTrueUpDirChangeParser().GetItemInfo(info, fields).IsError());
    return std::dynamic_pointer_cast<CTrueUpDirChangeItemDataImpl>(info);
}
} // namespace

// Every value survives the record text, and an ordinary record reader finds IS and CI first.
TEST(TrueUpRecord, RoundTripKeepsEveryFieldAndStartsWithTheOrdinaryFields)
{
    struct Row
    {
        const char* name;
        CTrueUpDirChangeItemDataImpl value;
        // Only the start of the text is compared. The frequency and ACL fields are left out when
        // they are zero or false: in the first row <TUWT> follows <CI> directly, in the second
        // <BFQ>1 and <ACL>1 stand between them.
        const char* prefix;
    } rows[] = {
        {"plain file", CTrueUpDirChangeItemDataImpl(CTimeStamp(133000000000000001LL), CTimeStamp(133000000000000002LL),
                                                    4096, true, false, 3, 0, 0, "", false, false),
         "|<IS>1|<CI>3|<TUWT>"},
        {"full-only ACL-only stub, negative collect id",
         CTrueUpDirChangeItemDataImpl(CTimeStamp(), CTimeStamp(), 0, false, false, -2, 1, 77, "", true, true),
         "|<IS>0|<CI>-2|<BFQ>1|<ACL>1|<TUWT>0"},
        {"data version with separators and line breaks",
         CTrueUpDirChangeItemDataImpl(CTimeStamp(5), CTimeStamp(6), UINT64_MAX, false, false, 0, 0, 0,
                                      "a|b\nc%d", false, false),
         "|<IS>0|<CI>0|<TUWT>5"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string text = row.value.FormatFields();
        EXPECT_EQ(0u, text.find(row.prefix)) << text;
        // The third row's data version holds a line break and a separator. Written raw, the
        // separator would split the value into two fields; both characters must come back intact
        // in the parsed value.
        EXPECT_EQ(std::string::npos, text.find('\n'));
        CTrueUpDirChangeItemDataImplPtr parsed = Parse(Fields(text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(row.value.GetLastWriteTime(), parsed->GetLastWriteTime());
        EXPECT_EQ(row.value.GetLastChangeTime(), parsed->GetLastChangeTime());
        EXPECT_EQ(row.value.GetFileSize(), parsed->GetFileSize());
        EXPECT_EQ(row.value.isSelected(), parsed->isSelected());
        EXPECT_EQ(row.value.GetCollectFileId(), parsed->GetCollectFileId());
        EXPECT_EQ(row.value.GetBackupFrequency(), parsed->GetBackupFrequency());
        EXPECT_EQ(row.value.GetReserved(), parsed->GetReserved());
        EXPECT_EQ(row.value.GetDataVersion(), parsed->GetDataVersion());
        EXPECT_EQ(row.value.IsOffline(), parsed->IsOffline());
        EXPECT_EQ(row.value.IsACLOnly(), parsed->IsACLOnly());
    }
}

// Fields of other formats are left alone, tags are read in any case, bad values keep defaults.
TEST(TrueUpRecord, ParsingIsTolerantAndNeverGuesses)
{
    // The lower-case tags must be read like the others, while "<rt>99" and the bare "base" must
    // not disturb the fields around them.
    CTrueUpDirChangeItemDataImplPtr parsed =
        Parse({"<rt>99", "<is>1", "<ci>7", "<TUSZ>12x", "<tusz>-3", "<TUWT>", "<TUCT>abc", "<TUOF>1", "base"});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isSelected());
    EXPECT_EQ(7, parsed->GetCollectFileId());
    // "12x" is rejected whole instead of being read as 12, and "-3" does not wrap round to a huge
    // unsigned size.
    EXPECT_EQ(0u, parsed->GetFileSize());
    EXPECT_EQ(CTimeStamp(), parsed->GetLastWriteTime());
    EXPECT_EQ(CTimeStamp(), parsed->GetLastChangeTime());
    EXPECT_TRUE(parsed->IsOffline());

    // A record of an ordinary image: defaults for everything true-up adds.
    parsed = Parse({"<IS>1", "<CI>2"});
    EXPECT_EQ(0u, parsed->GetFileSize());
    EXPECT_FALSE(parsed->IsOffline());
    // The frequency keeps four bits; the later of two CI fields wins.
    parsed = Parse({"<BFQ>17", "<CI>1", "<CI>4"});
    EXPECT_EQ(1u, parsed->GetBackupFrequency());
    EXPECT_EQ(4, parsed->GetCollectFileId());
}

TEST(TrueUpRecord, FormatterAndFactory)
{
    CTrueUpDirChangeFormatter formatter;
    FVBasePtr value = std::make_shared<CTrueUpDirChangeItemDataImpl>(CTimeStamp(1), CTimeStamp(2), 3, true, false, 4, 0,
                                                                     0, "", false, false);
    EXPECT_EQ(std::static_pointer_cast<CTrueUpDirChangeItemDataImpl>(value)->FormatFields(),
              formatter.GetFormattedData(value));
    // A value of another class has no true-up text.
    EXPECT_EQ("", formatter.GetFormattedData(std::make_shared<FVBase>()));
    EXPECT_EQ("", formatter.GetFormattedData(FVBasePtr()));

    // The factory returns a base pointer, but the object must be of the true-up class, because the
    // formatter gives an empty text for others. It starts unselected and with size 0.
    FVBasePtr ancestor = CTrueUpDirChangeItemInfoFactory().CreateItemInfo();
    auto data = std::dynamic_pointer_cast<CTrueUpDirChangeItemDataImpl>(ancestor);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->isSelected());
    EXPECT_EQ(0u, data->GetFileSize());
}
