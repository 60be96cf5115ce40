#include "ArchivingSubclient.h"

int AddArchivingSubclient(AcceptanceHome& home, const std::string& tree, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree};
    for (const std::string& option : options)
        arguments.insert(arguments.end(), {"--option", option});
    return home.Admin(arguments);
}
