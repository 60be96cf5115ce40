#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"
#include "Platform/Config/CCommandLineArguments.h"

// Reads a numeric option of a job's command line the one way its entry in
// CJobCommandLineOptions says (its form and its limit), so that a job takes exactly the values
// that the help promises and the command-line check accepts: "-sjid 0x1CE8" is job 7400 to all
// three, and "-lf 010" is refused by all three.
class CJobNumberOption
{
public:
    // The value of an unsigned numeric option (eDecimal, eJobId, eWholeNumber). Win32 1168 when
    // the option is absent; Win32 87 naming the option when it has no value, has one its entry
    // does not take (the text says what it takes) or is no such option; value untouched on error.
    static CZuError Get(const std::shared_ptr<CCommandLineArguments>& args, const char* name, uint64_t& value);
    // Get for an option that may be left out: bPresent false, value untouched, when it is absent.
    static CZuError GetIfGiven(const std::shared_ptr<CCommandLineArguments>& args, const char* name, bool& bPresent,
                               uint64_t& value);
    // The same as Get into a signed number: an eSignedDecimal option ("-pcj -1"), or an unsigned
    // one whose limit is at most INT64_MAX (job ids and times: "-sjid 0x1CE8").
    static CZuError GetSigned(const std::shared_ptr<CCommandLineArguments>& args, const char* name, int64_t& value);
};
