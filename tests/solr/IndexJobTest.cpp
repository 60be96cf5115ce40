// The index job's own decisions: the client id of "SolrC", and a scan without content entries,
// which fails before any worker or index-server call.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/Solr/SolrCloud/CScanJobSolrCloud.h"
#include "Scan/Solr/SolrCloud/CScanJobSolrCloudPrivate.h"
#include "Scan/Solr/SolrCloud/CSubclientContentSolrCloud.h"
#include "SolrTestSupport.h"
#include "support/CTempAgentHome.h"

namespace
{
// The id column counts only for accepted texts: the test does not compare it when accepted is
// false, so the 0 in those rows is a filler.
struct ClientIdCase
{
    const char* name;
    const char* text;
    bool accepted;
    uint32_t id;
};

class IndexClientId : public ::testing::TestWithParam<ClientIdCase>
{
};

// The limits are those of uint32_t: 4294967295 is 2^32 - 1 and fits, one more does not. The sign,
// leading blank and trailing letter are forms that strtoul would let through, so a parser built on
// it alone would fail these cases.
const ClientIdCase kClientIds[] = {{"Small", "9", true, 9},
                                   {"Zero", "0", true, 0},
                                   {"Largest", "4294967295", true, 4294967295u},
                                   {"TooLarge", "4294967296", false, 0},
                                   {"TrailingLetter", "12x", false, 0},
                                   {"Empty", "", false, 0},
                                   {"Negative", "-1", false, 0},
                                   {"LeadingBlank", " 9", false, 0},
                                   {"Hexadecimal", "0x10", false, 0}};

// A SolrCloud job given its options, callback and content directly.
class CTestIndexJob : public CScanJobSolrCloud
{
public:
    // Must be called before Run, since it sets the members directly and nothing else in this test
    // supplies them.
    void Give(const std::shared_ptr<CScanJobCallback>& ptrCallback, const std::shared_ptr<CScannerOptions>& ptrOptions,
              const std::shared_ptr<CSubclientContent>& ptrContent)
    {
        m_ptrScanJobCallback = ptrCallback;
        m_ptrScannerOptions = ptrOptions;
        m_ptrSubclientContent = ptrContent;
    }
};
}  // namespace

// The name becomes the test's suffix, so each must be unique and hold only letters, digits or
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, IndexClientId, ::testing::ValuesIn(kClientIds),
                         [](const ::testing::TestParamInfo<ClientIdCase>& info) { return std::string(info.param.name); });

TEST_P(IndexClientId, OnlyDecimalNumbersThatFitAreClientIds)
{
    // No case expects 77, so a parse that reports success without writing the id is caught.
    uint32_t id = 77;
    EXPECT_EQ(GetParam().accepted, CScanJobSolrCloud::ParseClientId(GetParam().text, id)) << GetParam().text;
    if (GetParam().accepted)
    {
        EXPECT_EQ(GetParam().id, id);
    }
}

TEST(IndexJob, NoContentEntryFailsWithTheNoContentEventBeforeAnyIndexServerCall)
{
    CTempAgentHome home("indexjob");
    // No index-server fixture: any call to the index server would fail with its own error.
    auto callback = std::make_shared<solrtest::CTestIndexCallback<CScanJobCallbackSolrCloud>>(home.Path(), 1);
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
    auto job = std::make_shared<CTestIndexJob>();
    // The content is built and no entry is added to it, which is the condition under test.
    job->Give(callback, options, std::make_shared<CSubclientContentSolrCloud>("2:17", "c1", CTimeStamp()));
    // Stops here when the private part is of another type or null, before Run is called through
    // it.
    ASSERT_TRUE(std::dynamic_pointer_cast<CScanJobSolrCloudPrivate>(job->GetPrivate()));
    CZuError error = job->GetPrivate()->Run();
    EXPECT_TRUE(FXErrorUtil::IsEventMessage(error)) << error.AsString();
    EXPECT_EQ(FXEventId::kNoContent, FXErrorUtil::GetEventMessage(error)) << error.AsString();
    // An output group here would mean that a worker had got as far as asking for its output.
    EXPECT_TRUE(callback->Groups().empty());
}
