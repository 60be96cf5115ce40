/*
 * Defines the empty virtual destructor for deleting steps through their base.
 */
#include "Scan/IPostProcessDirChange.h"

IPostProcessDirChange::~IPostProcessDirChange() {}
