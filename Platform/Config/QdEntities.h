#pragma once
#include <cstdint>

// Entity kinds of the management server's entity messages (QdEntities_GenericEntity "entityType").
namespace QdEntities
{
enum EntityType : int32_t
{
    ENTITY_NONE = 0,
    ENTITY_CLIENT = 3
};
}
