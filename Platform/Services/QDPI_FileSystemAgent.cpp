/*
 * Adds no behaviour of its own: the constructor and destructor are empty.
 */
#include "Platform/Services/QDPI_FileSystemAgent.h"

QDPI_FileSystemAgent::QDPI_FileSystemAgent() {}
QDPI_FileSystemAgent::~QDPI_FileSystemAgent() {}
