// Placeholders of subsystems not built yet answer one error, worded in one place: Win32 120
// "<class> not built yet (subsystem <n>)".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"
#include "Scan/CScanJobSnapCatalogDirectIndexCallback.h"
#include "Scan/FileExtentOptions.h"
#include "support/CTempAgentHome.h"

namespace
{
struct NotBuiltRow
{
    const char* name;
    std::function<CZuError()> call;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const NotBuiltRow& row) { return out << row.name; }

const NotBuiltRow kRows[] = {
    {"JobClass", [] { return CScanJobSnapBackupBlockLevel().Configure(); },
     "CScanJobSnapBackupBlockLevel not built yet (subsystem 14)"},
    {"CallbackClass",
     [] {
         std::shared_ptr<CScannerOptions> options;
         return CScanJobSnapCatalogDirectIndexCallback().GetScannerOptionsInstance(options);
     },
     "CScanJobSnapCatalogDirectIndexCallback not built yet (subsystem 13)"},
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
