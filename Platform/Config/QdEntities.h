#pragma once
#include <cstdint>

#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/CNTypedMessage.h"

// The management server's entity messages, and the entity kinds of QdEntities_GenericEntity's
// "entityType".
namespace QdEntities
{
enum EntityType : int32_t
{
    ENTITY_NONE = 0,
    ENTITY_CLIENT = 3
};

typedef CNTypedMessage<CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeGenericEntity> GenericEntity;
typedef CNTypedMessage<CNMessageBase::eFamilyQdEntities, CNMessageBase::eTypeClientEntity> ClientEntity;
}  // namespace QdEntities
