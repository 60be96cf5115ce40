/*
 * Finds the error-control rules text for a client and application type. The client id comes from
 * the caller's entity text, read as XML if possible and otherwise by scanning for digits. It then
 * forms the names of the files tried, from the most specific to the general default. The first
 * file found wins, and one that exists but cannot be read ends the search.
 */
#include "Platform/Config/App_JobErrorControlManager.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include <boost/property_tree/xml_parser.hpp>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"

namespace
{
// Searches depth first in document order, so a match nested in an early child wins over a later
// sibling. read_xml keeps attributes under an "<xmlattr>" child, which the recursion enters like
// an element, so one test covers both forms.
bool FindClientId(const boost::property_tree::ptree& tree, std::string& value)
{
    for (const auto& child : tree)
    {
        std::string key = FXString::ToLower(child.first);
        if ((key == "clientid" || key == "client_id") && !child.second.data().empty())
        {
            value = child.second.data();
            return true;
        }
        if (FindClientId(child.second, value))
            return true;
    }
    return false;
}

uint64_t FirstNumber(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (isdigit(static_cast<unsigned char>(text[i])))
            return strtoull(text.c_str() + i, nullptr, 10);
    return 0;
}

// Reads the rules file when it exists (a missing file is "no rules"); false when it cannot be
// read (not a regular file, a link in its place, larger than a rule document may be).
bool ReadRules(const std::string& path, std::string& text, bool& found)
{
    found = false;
    CServiceIdentity serviceIdentity;
    CZuError e = FXFile::ReadWholeFile(path, text, FXFile::eReadRules);
    // A missing file is a success with found still false, which sends the caller on to its next
    // candidate.
    if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
        return true;
    if (e.IsError())
    {
        LOG(-1, "%s", e.AsString(eErrorOutputText).c_str());
        return false;
    }
    found = true;
    return true;
}
} // namespace

App_JobErrorControlManager::App_JobErrorControlManager() {}
App_JobErrorControlManager::~App_JobErrorControlManager() {}

uint64_t App_JobErrorControlManager::ClientIdFromEntityText(const std::string& entityText)
{
    try
    {
        std::istringstream in(entityText);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        std::string value;
        if (FindClientId(tree, value))
            return strtoull(value.c_str(), nullptr, 10);
    }
    catch (const std::exception&)
    {
        // Not XML: fall back to the first number of the text.
    }
    // Also reached for well-formed XML that names no client: <entity subclientId="9"/> gives 9.
    return FirstNumber(entityText);
}

int App_JobErrorControlManager::getJobErrorRules(const std::string& entityText, uint32_t appType,
                                                 std::string& rulesXml, int)
{
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    if (int s = CConfigEntity(server, "").FailStatus("getJobErrorRules"))
        return s;
    const uint64_t clientId = ClientIdFromEntityText(entityText);
    const std::string folder = CServerFixtures::ErrorRulesFolder() + "/";
    // For client 12 and type 29 the order is 12_29.xml, 12.xml, default.xml. An entity text
    // without a number gives client 0, so the 0 names are tried before the default.
    const std::string candidates[] = {folder + std::to_string(clientId) + "_" + std::to_string(appType) + ".xml",
                                      folder + std::to_string(clientId) + ".xml", folder + "default.xml"};
    for (const std::string& path : candidates)
    {
        std::string text;
        bool found = false;
        if (!ReadRules(path, text, found))
        {
            LOG(-1, "Cannot read error-control rules [%s]", path.c_str());
            return FXWin32::kAccessDenied;
        }
        if (found)
        {
            rulesXml = text;
            return 0;
        }
    }
    // Cleared so that text left from an earlier call is not taken for rules.
    rulesXml.clear();
    return 0;
}
