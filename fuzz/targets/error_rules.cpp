// Job error-control rules XML (QdErrorControl) and the typed message behind it (CNMessageBase):
// unserialize -> serialize is stable, in the compact and the pretty form (the form rule files
// are written in); a failed unserialize changes nothing; rules read from a message's text are
// the rules read from the original text.
//
// Input: XML text.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/Config/CNMessageBase.h"
#include "Scan/QdErrorControl.h"

namespace
{
struct Kind
{
    int family;
    int type;
};
const Kind kKinds[] = {{CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList},
                       {CNMessageBase::eFamilyApp, CNMessageBase::eTypeDataAccessNodes},
                       {CNMessageBase::eFamilyApp, CNMessageBase::eTypeBackupConfigurationNodes},
                       {CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeGenericEntity}};

// The decisions of a rule set for a few failures, as one text.
std::string Decisions(QdErrorControl& rules)
{
    std::string out;
    for (const char* path : {"/", "/a", "/tmp/x.tmp", "/home/joe/cache/f", "C:\\x\\y.tmp", ""})
        for (int64_t code : {0, 2, 5, 13, 32, -1, 1000000})
        {
            std::string pattern;
            out += std::to_string(rules.GetJobDecisionFor(path, code, pattern)) + ":" + pattern + ";";
            out += rules.IsSkipFromReporting(path, code, pattern) ? "s;" : "r;";
        }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPrivateHome();
    if (size > 64 * 1024)
        return 0;
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const std::string what = "xml [" + FuzzShow(xml) + "]";

    for (const Kind& kind : kKinds)
    {
        // A failed read leaves what the message held.
        CNMessageBase message(kind.family, kind.type);
        message.setstring("kept", "yes");
        std::string before;
        FUZZ_CHECK(message.serialize(before) == 0, what);
        const int status = message.unserialize(xml);
        if (status != 0)
        {
            std::string after;
            FUZZ_CHECK(message.serialize(after) == 0 && after == before, what + " changed by a failed read");
            continue;
        }
        std::string compact, pretty;
        FUZZ_CHECK(message.serialize(compact, false) == 0, what + " " + message.GetLastErrorText());
        FUZZ_CHECK(message.serialize(pretty, true) == 0, what + " " + message.GetLastErrorText());
        for (const std::string& text : {compact, pretty})
        {
            CNMessageBase again(kind.family, kind.type);
            FUZZ_CHECK(again.unserialize(text) == 0, what + " written [" + FuzzShow(text) + "] does not read: " +
                                                         again.GetLastErrorText());
            std::string rewritten;
            FUZZ_CHECK(again.serialize(rewritten, false) == 0, what);
            FUZZ_CHECK(rewritten == compact, what + "\nwritten [" + FuzzShow(text) + "]\nread and written again [" +
                                                 FuzzShow(rewritten) + "]\nfirst [" + FuzzShow(compact) + "]");
        }

        if (kind.type == CNMessageBase::eTypeJobErrorDecisionRuleList)
            for (QdErrorControl::PathType pathType : {QdErrorControl::PATH_UNIX, QdErrorControl::PATH_WINDOWS})
            {
                QdErrorControl original(xml, nullptr, pathType);
                QdErrorControl copy(compact, nullptr, pathType);
                FUZZ_CHECK(original.GetRuleCount() == copy.GetRuleCount() &&
                               original.AreRulesLoaded() == copy.AreRulesLoaded(),
                           what + " rules of the rewritten text differ");
                FUZZ_CHECK(Decisions(original) == Decisions(copy), what + " decisions of the rewritten text differ");
            }
        break;
    }
    return 0;
}
