#pragma once

// Keeps the kernel's lease-break signal from ending the process while a lease is held.
//
// When another process (or another descriptor of this one) opens a file on which this process
// holds a lease, the kernel sends the lease holder SIGIO, whose default action ends the process.
// Every piece of code that takes a lease holds one of these from before fcntl(F_SETLEASE) until
// after the lease is given back: while any is held, SIGIO is ignored (only when nothing else in
// the process handles it), and the break is seen through fcntl(F_GETLEASE) instead. Scopes of
// several threads nest; the last one gone puts back what SIGIO did before.
class CHsmLeaseSignal
{
public:
    CHsmLeaseSignal();
    ~CHsmLeaseSignal();
    CHsmLeaseSignal(const CHsmLeaseSignal&) = delete;
    CHsmLeaseSignal& operator=(const CHsmLeaseSignal&) = delete;
};
