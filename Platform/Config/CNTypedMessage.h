#pragma once
#include "Platform/Config/CNMessageBase.h"

// A typed message of one family and type, so that code names the message it builds or reads
// (databrowse::BrowseRequest, QdEntities::GenericEntity, ...) rather than its numbers. It is a
// CNMessageBase in every other respect: the same members, the same XML form.
template <int Family, int Type>
class CNTypedMessage : public CNMessageBase
{
public:
    static constexpr int kFamily = Family;
    static constexpr int kType = Type;

    CNTypedMessage() : CNMessageBase(Family, Type) {}
};
