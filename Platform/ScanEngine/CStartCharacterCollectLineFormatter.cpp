/*
 * Holds the formatter's destructor, defined outside the header.
 */
#include "Platform/ScanEngine/CStartCharacterCollectLineFormatter.h"

CStartCharacterCollectLineFormatter::~CStartCharacterCollectLineFormatter() {}
