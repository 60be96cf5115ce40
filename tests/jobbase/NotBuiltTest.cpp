// Placeholders of subsystems not built yet answer one error, worded in one place: Win32 120
// "<class> not built yet (subsystem <n>)".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Scan/CNotBuiltScanJobCallback.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/FileExtentOptions.h"
#include "support/CTempAgentHome.h"

namespace
{
// Every job kind's callback is built; the mechanism is shown on one of the test's own.
SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK(CPlaceholderCallbackForTest);
SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CPlaceholderCallbackForTest, 19)

struct NotBuiltRow
{
    const char* name;
    std::function<CZuError()> call;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const NotBuiltRow& row) { return out << row.name; }

const NotBuiltRow kRows[] = {
    {"JobClass", [] { return CScanJobProxyClient().Configure(); },
     "CScanJobProxyClient not built yet (subsystem 17)"},
    {"CallbackClass",
     [] {
         std::shared_ptr<CScannerOptions> options;
         return CPlaceholderCallbackForTest().GetScannerOptionsInstance(options);
     },
     "CPlaceholderCallbackForTest not built yet (subsystem 19)"},
};

class NotBuiltTest : public ::testing::TestWithParam<NotBuiltRow>
{
};
}  // namespace

TEST_P(NotBuiltTest, AnswersTheOneNotBuiltError)
{
    CTempAgentHome home("skerro_notbuilt");
    const CZuError error = GetParam().call();
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 120)) << error.AsString();
    EXPECT_EQ(error.AsString(eErrorOutputText), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Placeholders, NotBuiltTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<NotBuiltRow>& info) { return std::string(info.param.name); });
