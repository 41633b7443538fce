// The one table the benchmark prints: a row per figure with the module's
// value, the baseline's value from the same run, the goal and MET / NOT MET,
// then free notes about how the figures were taken.
#pragma once

#include <string>
#include <vector>

struct TableRow {
  std::string figure;
  std::string module;
  std::string baseline;
  std::string goal;
  bool met;
};

struct ResultTable {
  std::vector<TableRow> rows;
  std::vector<std::string> notes;
};

void AddRow(ResultTable &table, const std::string &figure,
            const std::string &module, const std::string &baseline,
            const std::string &goal, bool met);
void AddNote(ResultTable &table, const std::string &note);

// "a / b" with the given number of decimals.
std::string FormatPair(double a, double b, int decimals);
// One value with the given number of decimals.
std::string FormatValue(double value, int decimals);

// Prints the table to stdout, columns aligned, and flushes.
void PrintTable(const ResultTable &table);
