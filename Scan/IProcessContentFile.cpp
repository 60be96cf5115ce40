/*
 * Defines the empty virtual destructor for deleting processors through their base.
 */
#include "Scan/IProcessContentFile.h"

IProcessContentFile::~IProcessContentFile() {}
