/*
 * Adds one option to the host program, which replaces its job factory with a scripted one. Option
 * parsing stores the fixture path, and MakeFactory later loads the script from it and hands that
 * to the test factory. Without the option the base class makes the factory as usual.
 */
#include "testhost/CSkerroTestHost.h"

#include <stdexcept>

#include "kinds/CTestKindFactory.h"
#include "kinds/CTestKindScript.h"

namespace
{
const char* const kTestKindOption = "--test-kind";
}  // namespace

const char* CSkerroTestHost::ProgramName() const
{
    return "skerro-test";
}

bool CSkerroTestHost::IsHostOption(const std::string& strName) const
{
    return strName == kTestKindOption;
}

bool CSkerroTestHost::SetHostOption(const std::string& strName, const std::string& strValue)
{
    if (strName != kTestKindOption)
        return false;
    m_strTestKind = strValue;
    return true;
}

std::string CSkerroTestHost::HostOptionsUsage() const
{
    return "  --test-kind <fixture>       run the scripted test kind that the fixture file describes\n";
}

CZuError CSkerroTestHost::MakeFactory(const std::string& strInstance, std::shared_ptr<CScanJobFactory>& ptrFactory)
{
    if (m_strTestKind.empty())
        return CSkerroHost::MakeFactory(strInstance, ptrFactory);
    auto ptrScript = std::make_shared<CTestKindScript>();
    CZuError error = CTestKindScript::Load(m_strTestKind, *ptrScript);
    if (error.IsError())
        return error;
    // Lets a fixture check how the host copes with an exception: it leaves here before ptrFactory
    // is set, with the script's text as its message.
    if (ptrScript->Has("HostThrows"))
        throw std::runtime_error(ptrScript->GetText("HostThrows"));
    ptrFactory = std::make_shared<CTestKindFactory>(strInstance, ptrScript);
    return CZuError::Success();
}
