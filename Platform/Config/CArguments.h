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
//   "sjid" snapshot backup job id: decimal, 0 .. INT64_MAX
class CArguments
{
public:
    static CZuError GetJobId(const std::shared_ptr<CCommandLineArguments>& args, int64_t& jobId);
    static CZuError GetApplicationId(const std::shared_ptr<CCommandLineArguments>& args, std::string& idText,
                                     uint32_t& realmsetId, uint32_t& appNumber);
    static CZuError GetClientName(const std::shared_ptr<CCommandLineArguments>& args, std::string& clientName);
    static CZuError GetInstance(const std::shared_ptr<CCommandLineArguments>& args, std::string& instance);
    static CZuError GetSnapBackupJobId(const std::shared_ptr<CCommandLineArguments>& args, int64_t& jobId);

    // Parses "<realmset id>:<application number>" (both decimal unsigned 32-bit, nothing else).
    static bool ParseApplicationId(const std::string& text, uint32_t& realmsetId, uint32_t& appNumber);

private:
    static CZuError GetText(const std::shared_ptr<CCommandLineArguments>& args, const char* option, std::string& value);
    static CZuError GetNonNegative64(const std::shared_ptr<CCommandLineArguments>& args, const char* option, int64_t& value);
};
