/*
 * Gives the client-owner request and its answer typed accessors over the generic message fields.
 * Setters build the nested objects that the getters look up again under the same names.
 */
#include "Platform/Config/EVGuiClientOwners.h"

namespace EVGui
{
int GetClientOwners::SetClient(int64_t clientId)
{
    CNMessageBase entity(CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeClientEntity, "client");
    // The id is set before the entity goes into the message, so a failure here leaves the request
    // unchanged.
    int status = entity.setint64("clientId", clientId);
    if (status != eOk)
        return status;
    return setobject("client", entity);
}

int GetClientOwners::GetClientId(int64_t& clientId) const
{
    CNMessageBasePtr entity = getobject("client");
    if (!entity)
        return eNotFound;
    return entity->getint64("clientId", clientId);
}

int64_t GetClientOwnersResp::GetErrorCode() const
{
    CNMessageBasePtr error = getobject("error");
    // The status of getint64 is not looked at; starting from 0 covers an answer that has no error
    // object.
    int64_t code = 0;
    if (error)
        error->getint64("errorCode", code);
    return code;
}

std::vector<std::string> GetClientOwnersResp::GetOwnerNames() const
{
    std::vector<std::string> names;
    for (const CNMessageBasePtr& owner : getlistobject("owners"))
    {
        std::string name;
        CNMessageBasePtr user = owner ? owner->getobject("user") : CNMessageBasePtr();
        if (user)
            user->getstring("userName", name);
        // A name is added even when it is empty, so the result has one entry per owner and
        // positions match the list.
        names.push_back(name);
    }
    return names;
}

int GetClientOwnersResp::AddOwner(const std::string& userName)
{
    // The list entry is added first and then filled through the returned pointers, so a failure
    // further down is reported after the entry was added.
    CNMessageBasePtr owner = addlistobject("owners");
    if (!owner)
        return eBadValue;
    CNMessageBasePtr user = owner->getObjectAccessor("user");
    if (!user)
        return eBadValue;
    return user->setstring("userName", userName);
}

int GetClientOwnersResp::SetErrorCode(int64_t code)
{
    CNMessageBasePtr error = getObjectAccessor("error");
    if (!error)
        return eBadValue;
    return error->setint64("errorCode", code);
}
}  // namespace EVGui
