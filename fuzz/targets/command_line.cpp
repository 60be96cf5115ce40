// Command line (CCommandLineArguments, CArguments) and application ids (CArguments and
// ApplicationId): options read as the rules say, nothing lost or invented, and the two readers
// of an application id agree wherever both accept the text.
//
// Input: the command-line tokens separated by NUL bytes (a token never holds one); the whole
// input is also read as one application id text.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FuzzSupport.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"

namespace
{
void CheckApplicationId(const std::string& text)
{
    uint32_t strictRealmset = 0, strictNumber = 0, realmset = 0, number = 0;
    const bool strict = CArguments::ParseApplicationId(text, strictRealmset, strictNumber);
    const bool lenient = ApplicationId::ParseIdText(text, realmset, number);
    const std::string what = "application id [" + FuzzShow(text) + "]";
    // The strict reader takes "<digits>:<digits>" only, which the lenient one takes too.
    FUZZ_CHECK(!strict || lenient, what + " accepted by CArguments only");
    if (strict && lenient)
        FUZZ_CHECK(strictRealmset == realmset && strictNumber == number,
                   what + " read as " + std::to_string(strictRealmset) + ":" + std::to_string(strictNumber) + " and " +
                       std::to_string(realmset) + ":" + std::to_string(number));
    if (strict)
    {
        // The canonical text reads back as the same numbers.
        uint32_t r = 0, a = 0;
        const std::string canonical = std::to_string(strictRealmset) + ":" + std::to_string(strictNumber);
        FUZZ_CHECK(CArguments::ParseApplicationId(canonical, r, a) && r == strictRealmset && a == strictNumber, what);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<std::string> tokens = FuzzSplit(data, size, '\0');
    CheckApplicationId(std::string(reinterpret_cast<const char*>(data), size));
    for (const std::string& token : tokens)
        CheckApplicationId(token);

    auto args = std::make_shared<CCommandLineArguments>(tokens);
    std::string what = "command line";
    for (const std::string& token : tokens)
        what += " [" + FuzzShow(token) + "]";

    FUZZ_CHECK(args->GetArgumentCount() == int(tokens.size()), what);
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        std::string token;
        FUZZ_CHECK(!args->GetArgument(int(i), token).IsError() && token == tokens[i], what + " token " + std::to_string(i));
    }
    std::string past = "untouched";
    FUZZ_CHECK(args->GetArgument(int(tokens.size()), past).IsError() && past == "untouched", what + " past the end");

    // The reference reading: the first occurrence of each option counts; its value is the next
    // token unless that is an option name; other tokens that are no value are strays.
    std::set<std::string> seen;
    size_t strays = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (!CCommandLineArguments::IsOptionName(tokens[i]))
        {
            ++strays;
            continue;
        }
        const std::string name = tokens[i].substr(1);
        const bool hasValue = i + 1 < tokens.size() && !CCommandLineArguments::IsOptionName(tokens[i + 1]);
        if (seen.insert(name).second)
        {
            std::string value = "untouched";
            CZuError e = args->GetOption(name, value);
            if (hasValue)
                FUZZ_CHECK(!e.IsError() && value == tokens[i + 1], what + " option -" + FuzzShow(name));
            else
                FUZZ_CHECK(FXErrorUtil::IsWin32(e, FXWin32::kInvalidParameter) && value == "untouched", what + " option -" + FuzzShow(name));
            FUZZ_CHECK(!args->GetOption(name).IsError(), what + " option -" + FuzzShow(name));
        }
        if (hasValue)
            ++i;
    }
    // Every option was read: only the strays are left.
    FUZZ_CHECK(args->GetUnusedArguments().size() == strays && args->GetUnusedArgumentCount() == int(strays),
               what + " strays " + std::to_string(strays));
    std::string absent = "untouched";
    FUZZ_CHECK(seen.count("\x01") || FXErrorUtil::IsWin32(args->GetOption("\x01", absent), FXWin32::kNotFound), what);

    // The typed readers: a success gives what the raw option holds.
    std::string raw, idText;
    uint32_t realmset = 0, number = 0;
    if (!CArguments::GetApplicationId(args, idText, realmset, number).IsError())
    {
        FUZZ_CHECK(!args->GetOption("a", raw).IsError() && raw == idText, what);
        uint32_t r = 0, a = 0;
        FUZZ_CHECK(ApplicationId::ParseIdText(idText, r, a) && r == realmset && a == number, what);
    }
    int64_t jobId = -1;
    if (!CArguments::GetJobId(args, jobId).IsError())
    {
        FUZZ_CHECK(!args->GetOption("j", raw).IsError(), what);
        const size_t digit = raw.find_first_not_of('0');
        const std::string canonical = digit == std::string::npos ? "0" : raw.substr(digit);
        FUZZ_CHECK(jobId >= 0 && std::to_string(jobId) == canonical, what + " job id " + std::to_string(jobId));
    }
    std::string name;
    if (!CArguments::GetClientName(args, name).IsError())
        FUZZ_CHECK(!name.empty(), what);
    return 0;
}
