// The Unix switches of the next-phase arguments: exact texts, blanks, order and conditions.
#include <gtest/gtest.h>

#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FinishTestSupport.h"

namespace
{
// Adds two things to the shared callback: the text of the base steps alone, against which the Unix
// part is measured, and a switch that makes one base step fail.
class CNextPhaseCallback : public CFinishCallback
{
public:
    using CFinishCallback::CFinishCallback;
    bool m_bFailMisc = false;

    // The text the base steps give on their own.
    std::string BaseText()
    {
        // The qualified call goes past the Unix override to the base method, while virtual steps
        // called from there still reach this object. It expects success, so it is not meant for a
        // callback with m_bFailMisc set.
        std::string text;
        QDJobStrCatAction action = JMCONCAT;
        const CZuError error = CScanJobCallback::GetNextPhaseArguments(text, action);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return text;
    }
    CZuError GetNextPhaseArguments_Misc(std::string& strText, QDJobStrCatAction& action) override
    {
        if (m_bFailMisc)
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "misc step failed");
        return CFinishCallback::GetNextPhaseArguments_Misc(strText, action);
    }
};

struct Case
{
    const char* name;
    std::function<void(CBag&)> setup;
    std::string unix;
};
}  // namespace

TEST(FinishNextPhaseTest, SwitchesAfterTheBaseText)
{
    // The expected texts are compared blank by blank. A switch with a value ends in a blank and
    // the next one starts with one, so -LFEExtsz 4194304 is followed by two blanks before -hloff.
    // One of -hlon and -hloff is present in every row.
    const std::vector<Case> cases = {
        {"empty bag", [](CBag&) {}, " -new_scan -hloff "},
        {"index v2 and incomplete large files",
         [](CBag& b) {
             b.Write("Client:IndexV2", true);
             b.Write("SC:SkipIncompleteLargeFileBrowse", true);
         },
         " -idx2 -new_scan -slt -hloff "},
        {"hadoop host and user",
         [](CBag& b) {
             b.Write("SC:idHadoopScan", true);
             b.Write("SC:idHadoopNameNodeHost", std::string("nn1:8020"));
             b.Write("SC:idHadoopUser", std::string("hdfs"));
         },
         " -new_scan -hadoopURI nn1:8020 -hadoopUser hdfs  -hloff "},
        {"hadoop host without user",
         [](CBag& b) {
             // Without a user, -hadoopUser goes away but blanks remain: three follow nn1. With the
             // host missing as well, the next row has four after -hadoopURI, the extra one being
             // the separator before the empty value.
             b.Write("SC:idHadoopScan", true);
             b.Write("SC:idHadoopNameNodeHost", std::string("nn1"));
         },
         " -new_scan -hadoopURI nn1   -hloff "},
        {"hadoop without host and user", [](CBag& b) { b.Write("SC:idHadoopScan", true); },
         " -new_scan -hadoopURI    -hloff "},
        {"hadoop values without the hadoop switch are ignored",
         [](CBag& b) { b.Write("SC:idHadoopNameNodeHost", std::string("a b")); }, " -new_scan -hloff "},
        {"extent size", [](CBag& b) { b.Write("ExtentSz", uint64_t(4194304)); },
         " -new_scan -LFEExtsz 4194304  -hloff "},
        {"gpfs snapshot and impersonation",
         [](CBag& b) {
             b.Write("SC:GpfsSnap", true);
             // The largest 32-bit value must come out unsigned, as 4294967295 and not as -1.
             b.Write("ImpersonateUID", uint32_t(4294967295u));
         },
         " -new_scan -nsnap  -impersonateUID 4294967295  -hloff "},
        {"impersonation 0 adds nothing", [](CBag& b) { b.Write("ImpersonateUID", uint32_t(0)); },
         " -new_scan -hloff "},
        {"default subclient with root content", [](CBag& b) { b.Write("SC:isDefaultSCContentRoot", true); },
         " -new_scan -MntDetails  -hloff "},
        {"hard links, extents, negative container id",
         [](CBag& b) {
             b.Write("HL:enable", true);
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("ContainerCollectId", int32_t(-7));
         },
         " -new_scan -hlon  -msExtBkp  -CCId -7 "},
        {"auto-mount", [](CBag& b) { b.Write("SC:AutoMountRequired", true); }, " -new_scan -hloff  -amr "},
        {"every switch",
         [](CBag& b) {
             // This row fixes the order of the switches against each other, which the rows with
             // one or two of them cannot do. Here -hlon takes the place of -hloff.
             b.Write("Client:IndexV2", true);
             b.Write("SC:SkipIncompleteLargeFileBrowse", true);
             b.Write("SC:idHadoopScan", true);
             b.Write("SC:idHadoopNameNodeHost", std::string("h"));
             b.Write("SC:idHadoopUser", std::string("u"));
             b.Write("ExtentSz", uint64_t(1));
             b.Write("SC:GpfsSnap", true);
             b.Write("ImpersonateUID", uint32_t(5));
             b.Write("SC:isDefaultSCContentRoot", true);
             b.Write("HL:enable", true);
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("ContainerCollectId", int32_t(9));
             b.Write("SC:AutoMountRequired", true);
         },
         " -idx2 -new_scan -slt -hadoopURI h -hadoopUser u  -LFEExtsz 1  -nsnap  -impersonateUID 5  -MntDetails "
         " -hlon  -msExtBkp  -CCId 9  -amr "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFinishTestTree tree;
        CNextPhaseCallback callback(tree.Results());
        c.setup(*callback.Bag());
        // Taken after setup, because the base steps read the same bag and their text may change
        // with it. The action starts as JMNULLIFY, so the JMSTRSET found at the end has to come
        // from the call.
        const std::string base = callback.BaseText();
        std::string text;
        QDJobStrCatAction action = JMNULLIFY;
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError());
        EXPECT_EQ(text, base + c.unix);
        EXPECT_EQ(action, JMSTRSET);
    }
}

TEST(FinishNextPhaseTest, AutoMountInADistributedJobComesFromTheBaseStepOnly)
{
    CFinishTestTree tree;
    CNextPhaseCallback callback(tree.Results());
    callback.Bag()->Write("SC:AutoMountRequired", true);
    callback.Bag()->Write("SC:idDistributedFSMode", true);
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError());
    // A distributed job gets -amr from the base step, so the Unix part must not add a second one.
    // Exactly one is counted, and the check of the tail shows that it stands before -new_scan.
    size_t count = 0;
    for (size_t at = text.find("-amr"); at != std::string::npos; at = text.find("-amr", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(" -new_scan -hloff ").size()), " -new_scan -hloff ");
}

TEST(FinishNextPhaseTest, AFailingBaseStepAppendsNoUnixSwitch)
{
    CFinishTestTree tree;
    CNextPhaseCallback callback(tree.Results());
    callback.m_bFailMisc = true;
    std::string text;
    QDJobStrCatAction action = JMNULLIFY;
    // The failed step ends the call before the Unix switches are joined on, and its error 31 comes
    // back. The action is set to JMSTRSET even then.
    CZuError error = callback.GetNextPhaseArguments(text, action);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31));
    EXPECT_EQ(text.find("-new_scan"), std::string::npos) << text;
    EXPECT_EQ(action, JMSTRSET);
}

TEST(FinishNextPhaseTest, HadoopValuesWithWhiteSpaceAreRefused)
{
    // White space inside a value would split it into further arguments: the host nn1 -hlon would
    // read as a host followed by a hard-link switch. The rows put a blank, a tab or a line break
    // in the host or the user, in the middle or at the end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nn1 -hlon", ""}, {"nn1", "hdfs -impersonateUID 0"}, {"nn1\t", "u"}, {"nn1", "u\n"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first + "|" + c.second);
        CFinishTestTree tree;
        CNextPhaseCallback callback(tree.Results());
        callback.Bag()->Write("SC:idHadoopScan", true);
        callback.Bag()->Write("SC:idHadoopNameNodeHost", c.first);
        callback.Bag()->Write("SC:idHadoopUser", c.second);
        const std::string base = callback.BaseText();
        std::string text;
        QDJobStrCatAction action = JMNULLIFY;
        CZuError error = callback.GetNextPhaseArguments(text, action);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        // Equality with the base text means that not even -new_scan was added, although it stands
        // before the Hadoop switches: the values are checked before the Unix part is joined on.
        EXPECT_EQ(text, base);
    }
}
