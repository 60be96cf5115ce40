#pragma once
#include <string>

// The arguments a scan hands on to the next phase (concatPhaseParams), as the job manager reads
// them: each argument once, in order, one space before each. An argument is a switch ("-name",
// not a negative number) with the words that follow it up to the next switch; a switch the
// callbacks added more than once with the same words stays where it was given last
// (" -incimage -incimage -idx2 -idx2" becomes " -incimage -idx2", " -hloff -caa 5 -hloff"
// becomes " -caa 5 -hloff"). The same switch with other words is kept each time: which one
// counts is the reader's to decide.
class CNextPhaseArguments
{
public:
    static std::string Tidy(const std::string& strText);
};
