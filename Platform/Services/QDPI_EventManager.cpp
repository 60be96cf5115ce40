/*
 * Passes the instance on to QDPI_Focus, so every caller shares one focus per process.
 */
#include "Platform/Services/QDPI_EventManager.h"

#include "Platform/Services/QDPI_Focus.h"

QDPI_EventManager::QDPI_EventManager() {}
QDPI_EventManager::~QDPI_EventManager() {}

void QDPI_EventManager::setFocus(const std::string& instance) { QDPI_Focus::setFocus(instance); }
