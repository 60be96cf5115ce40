#pragma once

// Common base of the small value enumerations that print their values as text. It carries no
// data and no virtual operations; it only marks a type as such an enumeration.
class CDisplayEnumBase
{
};
