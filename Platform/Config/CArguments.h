#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Config/CCommandLineArguments.h"

// Typed readers of the job's standard command-line options. Each fails with Win32 1168 when its
// option is missing and Win32 87 when the value is malformed (or the argument object is
// empty); outputs are untouched on error.
//   "j"    job id: decimal, 0 .. INT64_MAX
//   "a"    application id "<realmset id>:<application number>", both decimal unsigned 32-bit
//   "cn"   client name (not empty)
//   "vm"   instance name (not empty)
//   "dm"   Stowkeep name: the data mover that serves the job (not empty)
// Every other numeric option of a scan job is read as its entry of the job's option list says
// (Scan/CJobNumberOption), with the parsers below.
class CArguments
{
public:
    static CZuError GetJobId(const std::shared_ptr<CCommandLineArguments>& args, int64_t& jobId);
    static CZuError GetApplicationId(const std::shared_ptr<CCommandLineArguments>& args, std::string& idText,
                                     uint32_t& realmsetId, uint32_t& appNumber);
    static CZuError GetClientName(const std::shared_ptr<CCommandLineArguments>& args, std::string& clientName);
    static CZuError GetInstance(const std::shared_ptr<CCommandLineArguments>& args, std::string& instance);
    // Whether a block-level catalog creates file-level metadata: option "blkMetaData" 1 (0 or
    // absent: no). Any other value is Win32 87, the flag then untouched.
    static CZuError GetBlockLevelMetaInfo(const std::shared_ptr<CCommandLineArguments>& args, bool& bMetadata);
    static CZuError GetStowkeepName(const std::shared_ptr<CCommandLineArguments>& args, std::string& name);

    // Parses "<realmset id>:<application number>" (both decimal unsigned 32-bit, nothing else).
    static bool ParseApplicationId(const std::string& text, uint32_t& realmsetId, uint32_t& appNumber);

    // A whole number in automatic base: decimal, hexadecimal after "0x", octal after a leading 0.
    // It starts with a digit (no sign, no blanks), holds nothing after the number and is at most
    // `limit`; false otherwise (value untouched).
    static bool ParseWholeNumber(const std::string& text, uint64_t limit, uint64_t& value);
    // A whole number a person types: decimal digits without blanks, sign or a leading zero (a lone
    // "0" aside), so that "010" is never read as eight nor "0x10" as sixteen, at most `limit`;
    // false otherwise (value untouched).
    static bool ParsePlainDecimal(const std::string& text, uint64_t limit, uint64_t& value);

private:
    static CZuError GetText(const std::shared_ptr<CCommandLineArguments>& args, const char* option, std::string& value);
    static CZuError GetNonEmptyText(const std::shared_ptr<CCommandLineArguments>& args, const char* option,
                                    const char* what, std::string& value);
    static CZuError GetNonNegative64(const std::shared_ptr<CCommandLineArguments>& args, const char* option, int64_t& value);
};
