/*
 * Passes a content item through a process-wide replaceable translation function, or copies it when
 * none is installed. The function is shared by all instances and guarded by a mutex, while client
 * name and profiles belong to the instance and are handed to the function on each call.
 */
#include "Platform/Content/CContentPreprocessor.h"

#include <mutex>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
std::mutex g_translatorMutex;
CContentPreprocessor::Translator g_translator;

CContentPreprocessor::Translator CurrentTranslator()
{
    // Returns a copy, so the translator runs without the lock held and may itself replace the
    // translator without deadlock.
    std::lock_guard<std::mutex> lock(g_translatorMutex);
    return g_translator;
}
} // namespace

void CContentPreprocessor::SetTranslatorForTests(Translator translator)
{
    std::lock_guard<std::mutex> lock(g_translatorMutex);
    g_translator = translator;
}

CContentPreprocessor::CContentPreprocessor(const std::string& clientName) : m_clientName(clientName)
{
}

CContentPreprocessor::~CContentPreprocessor()
{
}

CZuError CContentPreprocessor::TranslateLegacyContent(const CContentItemPtr& item, std::list<CContentItemPtr>& translated)
{
    if (!item)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No content item");
    Translator translator = CurrentTranslator();
    if (!translator)
    {
        translated.push_back(std::make_shared<CContentItem>(item->GetContent()));
        return CZuError::Success();
    }
    // Paths are collected apart from the output list, so a failing translator leaves that list as
    // it was.
    std::list<std::string> paths;
    CZuError error = translator(m_clientName, m_profiles, item->GetContent(), paths);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& path : paths)
        translated.push_back(std::make_shared<CContentItem>(path));
    return CZuError::Success();
}
