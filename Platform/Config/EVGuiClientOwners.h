#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Config/CNMessageBase.h"

// The management server's client-owner messages (the owners of a user-centric client), as typed
// messages over CNMessageBase. Forms (this system's own family/type numbers):
//   30/2201 EVGui_GetClientOwners      object "client" = QdEntities_ClientEntity ("clientId")
//   30/2202 EVGui_GetClientOwnersResp  object "error" ("errorCode"), list "owners", each with an
//                                      object "user" ("userName")
namespace EVGui
{
class GetClientOwners : public CNMessageBase
{
public:
    enum { eFamily = 30, eType = 2201 };
    GetClientOwners() : CNMessageBase(eFamily, eType, "EVGui_GetClientOwners") {}

    // The client asked about (its 64-bit id).
    int SetClient(int64_t clientId);
    int GetClientId(int64_t& clientId) const;
};

class GetClientOwnersResp : public CNMessageBase
{
public:
    enum { eFamily = 30, eType = 2202 };
    GetClientOwnersResp() : CNMessageBase(eFamily, eType, "EVGui_GetClientOwnersResp") {}

    // The error code the server answered (0 when the answer carries none).
    int64_t GetErrorCode() const;
    // The user names of the owners, in the answer's order (an owner without a name gives "").
    std::vector<std::string> GetOwnerNames() const;
    // Builds an answer (fixtures and tests).
    int AddOwner(const std::string& userName);
    int SetErrorCode(int64_t code);
};
}  // namespace EVGui
