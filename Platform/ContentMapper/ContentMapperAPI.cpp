/*
 * Defines the virtual destructor through which mappers are destroyed by base pointer.
 */
#include "Platform/ContentMapper/ContentMapperAPI.h"

ContentMapperAPI::~ContentMapperAPI() {}
