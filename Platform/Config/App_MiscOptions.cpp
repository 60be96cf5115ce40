/*
 * Reads and writes numbered options as objects under "miscOptions" in the server record. Both
 * calls answer a scripted failure before doing any work, and the write saves the complete record,
 * not just the one option.
 */
#include "Platform/Config/App_MiscOptions.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"

App_MiscOptions::App_MiscOptions() {}
App_MiscOptions::~App_MiscOptions() {}

int App_MiscOptions::getMiscOption(int64_t, int option, int& value1, int& value2, std::string& text,
                                   uint32_t&, void*)
{
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    if (int s = CConfigEntity(server, "").FailStatus("getMiscOption"))
        return s;
    // The explicit '/' replaces property_tree's default '.' separator; option 7 is looked up as
    // "miscOptions/7".
    auto entry = server->get_child_optional(
        boost::property_tree::ptree::path_type("miscOptions/" + std::to_string(option), '/'));
    if (!entry)
        return FXWin32::kNotFound;
    // Going through text and atoi makes a missing or non-numeric value 0.
    value1 = atoi(entry->get<std::string>("value1", "0").c_str());
    value2 = atoi(entry->get<std::string>("value2", "0").c_str());
    text = entry->get<std::string>("text", "");
    return 0;
}

int App_MiscOptions::setMiscOption(int64_t, int option, int value1, int value2, const std::string& text, uint32_t,
                                   void*)
{
    // A copy is edited, so the record handed out by ServerRecord stays unchanged even when the
    // save fails.
    CServerFixtures::Record server = *CServerFixtures::ServerRecord();
    if (int s = CConfigEntity(std::make_shared<CServerFixtures::Record>(server), "").FailStatus("setMiscOption"))
        return s;
    CServerFixtures::Record entry;
    entry.put("value1", std::to_string(value1));
    entry.put("value2", std::to_string(value2));
    entry.put("text", text);
    // Replaces the option's whole object, or creates it together with "miscOptions" when absent;
    // other options are kept.
    server.put_child(boost::property_tree::ptree::path_type("miscOptions/" + std::to_string(option), '/'), entry);
    CZuError e = CServerFixtures::Save(CServerFixtures::ServerFile(), server);
    if (e.IsError())
    {
        LOG(-1, "Cannot store misc option %d: %s", option, e.AsString().c_str());
        return FXWin32::kAccessDenied;
    }
    return 0;
}
