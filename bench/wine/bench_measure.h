// The benchmark's clock (QueryPerformanceCounter in milliseconds) and the
// summaries it reports (median, maximum, percentiles).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

LARGE_INTEGER CounterNow();
// Milliseconds from one counter reading to a later one.
double MsBetween(LARGE_INTEGER from, LARGE_INTEGER to);
// Milliseconds since from.
double MsSince(LARGE_INTEGER from);

// The value below which fraction (0 to 1) of the values lie, by the nearest
// rank; 0 for no values.
double Percentile(std::vector<double> values, double fraction);
double Median(const std::vector<double> &values);
double Maximum(const std::vector<double> &values);
