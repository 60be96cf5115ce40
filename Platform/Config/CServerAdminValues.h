#pragma once
#include <string>

// What skerro-admin accepts as keys and values of the management-server fixtures, so that a
// typing error ("IndexingV2=true", "trueUp=banana") is refused instead of being stored and
// silently read as the default. Each check answers true, or false with a problem text that
// names what is allowed.
class CServerAdminValues
{
public:
    // "subclient option" and "subclient add --option": <key> without the "options." prefix.
    static bool CheckSubclientOption(const std::string& key, const std::string& value, std::string& problem);
    // "subclient edit --set": a subclient value (instance, backup set, name, ...) or
    // "options.<key>".
    static bool CheckSubclientValue(const std::string& key, const std::string& value, std::string& problem);
    // A client id, as client add --id and client set id= take it: decimal, 1 and up (what it
    // takes is kClientIdTakes). No two clients have the same id (CServerAdmin checks that).
    static bool ParseClientId(const std::string& text, unsigned long long& id);
    static const char* const kClientIdTakes;
    // "client set"; a refusal names `option` ("--host") when given, else "client value <key>".
    static bool CheckClientValue(const std::string& key, const std::string& value, std::string& problem,
                                 const std::string& option = std::string());
    // "server set".
    static bool CheckServerValue(const std::string& key, const std::string& value, std::string& problem);
    // "... fail <query> [<status>]": a query name and a status number (0 removes the failure).
    static bool CheckFailure(const std::string& query, const std::string& status, std::string& problem);
    // An entry of a subclient list: "content" takes absolute paths, the exception and filter
    // lists patterns the filter matcher accepts.
    static bool CheckListEntry(const std::string& list, const std::string& entry, std::string& problem);
    // Whether the value of a key ("properties.openVMSUserPassword") is a secret: its last part
    // names a password. skerro-admin never prints such a value back; it says kHidden instead.
    static bool IsSecret(const std::string& key);
    static const char* const kHidden;
    // The value as a command prints it: kHidden for a secret key.
    static std::string Shown(const std::string& key, const std::string& value);
};
