#pragma once
// Team size of the tracker steps' OpenMP regions, adapted to how promptly the
// system runs the team's threads. On a busy machine a team waits at its end
// for threads the system has not scheduled yet, so a step with many threads
// can take far longer than with one. The pacer watches how late the team's
// threads start work after the region opens: when the latest starts more than
// half a millisecond late in two of the last four regions (one late start
// alone is a hiccup, such as a timer interrupt or a page fault, on an
// otherwise idle machine), the allowance halves (down to one thread); after a
// second without a late start it is raised by one thread to probe again, up
// to processor_count. The results of the steps do not depend on the team
// size, only their speed does. Used on the main thread only.
namespace team_pacer {

// Threads for the next team: at most `wanted`, at most the allowance.
int size(int wanted);
// The master, right before opening a region of `team` threads.
void begin(int team);
// Every thread of the region, first thing (thread number t).
void arrive(int t);
// The master, after the region.
void end();
// Back to no limit (tests).
void reset();
// Off: every team gets the size asked for and nothing is judged, so that
// tests exercise the team sizes they set whatever the machine's load. On
// by default.
void set_enabled(bool on);
// The current allowance (threads), 0 for no limit yet.
int allowance();

}  // namespace team_pacer
