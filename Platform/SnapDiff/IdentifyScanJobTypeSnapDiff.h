#pragma once
#include <list>
#include <string>

// Decision function of the SnapDiff library: non-zero when the content can be cataloged from the
// storage array's list of changed files.
//
// Stand-in: the answer comes from the storage array's fixture (CFilerFixture): 1 when the array
// supports SnapDiff, the content list is not empty and every one of its paths lies in a file
// system whose SnapDiff function is on; 0 otherwise, also without a fixture.
int IdentifyScanJobTypeSnapDiff(const std::list<std::string>& scanContent);
