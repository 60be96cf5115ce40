/*
 * Defines the empty constructor and the destructor that adapters inherit.
 */
#include "Platform/Config/AdaptersBase.h"

AdaptersBase::AdaptersBase() {}
AdaptersBase::~AdaptersBase() {}
