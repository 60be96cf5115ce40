#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Base/FXErrorPrivate.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace jobbase
{
// A fresh temporary folder whose "home" sub-folder is the agent home (SKERRO_HOME) while the
// object lives; everything is removed afterwards.
class TempHome : public CTempAgentHome
{
public:
    TempHome() : CTempAgentHome("skerro_jobbase", "home") {}

    // A folder below the temporary folder (created with its parents).
    std::string Folder(const std::string& name) const
    {
        std::string path = Path() + "/" + name;
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }
};

typedef ::CLogCapture LogCapture;

// Writes a whole file, creating its missing parent folders.
inline void WriteFile(const std::string& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    CTempAgentHome::WriteFile(path, text);
}

// Texts of the error's frames, innermost first (a frame without text gives "").
inline std::vector<std::string> Frames(const CZuError& error)
{
    std::vector<std::string> texts;
    if (error.GetDetail())
        for (const auto& frame : error.GetDetail()->frames)
            texts.push_back(frame.text);
    return texts;
}

inline std::string ReadFile(const std::string& path) { return CTempAgentHome::ReadFile(path); }

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// An error-decision rule in the server's message form (also accepted by the file reader): one
// "errorCode" child with the skip-from-reporting value; isEnabled only when enabled is given.
inline std::string Rule(const std::string& pattern, int decision, const std::string& codes, bool skip = false,
                        const std::string& enabled = "")
{
    std::string rule = "<ruleList";
    if (!enabled.empty())
        rule += " isEnabled=\"" + enabled + "\"";
    rule += " pattern=\"" + pattern + "\" jobDecision=\"" + std::to_string(decision) + "\"><errorCode " + codes +
            " skipFromReporting=\"" + (skip ? "1" : "0") + "\"/></ruleList>";
    return rule;
}

// The error codes of a rule that matches every error.
const std::string kAll = "allErrorCodes=\"1\" fromValue=\"0\" toValue=\"0\"";

// The rules inside the document root.
inline std::string RuleList(const std::vector<std::string>& rules)
{
    std::string text = "<App_JobErrorDecisionRuleList>";
    for (const std::string& rule : rules)
        text += rule;
    return text + "</App_JobErrorDecisionRuleList>";
}
}  // namespace jobbase
