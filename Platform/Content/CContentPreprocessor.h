#pragma once
#include <functional>
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Content/CContentItem.h"

// Translates content written in older forms into today's paths. This platform has no legacy
// forms: every item is handed back unchanged, one for one.
class CContentPreprocessor
{
public:
    // Replaces the translation process-wide (tests); an empty function restores the identity.
    typedef std::function<CZuError(const std::string& clientName, const std::list<std::string>& profiles,
                                   const std::string& content, std::list<std::string>& translated)>
        Translator;
    static void SetTranslatorForTests(Translator translator);

    explicit CContentPreprocessor(const std::string& clientName);
    ~CContentPreprocessor();

    void SetProfilesToBackup(const std::list<std::string>& profiles) { m_profiles = profiles; }
    // Appends the translated items of the input to the output list.
    CZuError TranslateLegacyContent(const CContentItemPtr& item, std::list<CContentItemPtr>& translated);

private:
    std::string m_clientName;
    std::list<std::string> m_profiles;
};
