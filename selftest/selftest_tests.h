#pragma once
// Entry points of the self-tests with their fixtures as parameters, for the
// tests of this folder. The plain routines of selftest.h call them with the
// values a developer run uses.

// The sample-set steps on a set of atoi(size_text) samples.
void run_sample_set_steps(const char* size_text);
