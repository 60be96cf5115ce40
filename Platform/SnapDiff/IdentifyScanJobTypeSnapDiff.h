#pragma once
#include <list>
#include <string>

// Decision function of the SnapDiff library: non-zero when the content can be cataloged from the
// storage array's list of changed files.
//
// Stand-in: the answer comes from the server fixture (CServerFixtures::ServerRecord), list
// "snapDiffCapableContent". The answer is 1 when the content list is not empty and every one of
// its paths is in that list (compared exactly), 0 otherwise.
int IdentifyScanJobTypeSnapDiff(const std::list<std::string>& scanContent);
