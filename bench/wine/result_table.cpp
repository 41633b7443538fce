// Map: collect rows and notes; format numbers; measure each column's width;
// print the header, the rows and the notes.
#include "result_table.h"

#include <algorithm>
#include <stdio.h>

namespace {

const int kColumnGap = 3;
// Room for 63 characters and the terminator; snprintf in FormatValue cuts off anything longer
// instead of overrunning.
const int kFormatBufferSize = 64;
const char kMet[] = "MET";
const char kNotMet[] = "NOT MET";

struct ColumnWidths {
  size_t figure;
  size_t module;
  size_t baseline;
  size_t goal;
};

ColumnWidths MeasureColumns(const ResultTable &table, const TableRow &header) {
  // Starting from the header keeps each column at least as wide as its heading, even with no rows:
  // "module" gives 6, and a cell "12.3 / 45.6" raises that to 11. Sizes count bytes, so alignment
  // relies on single-byte characters.
  ColumnWidths w = {header.figure.size(), header.module.size(),
                    header.baseline.size(), header.goal.size()};
  for (const TableRow &row : table.rows) {
    w.figure = std::max(w.figure, row.figure.size());
    w.module = std::max(w.module, row.module.size());
    w.baseline = std::max(w.baseline, row.baseline.size());
    w.goal = std::max(w.goal, row.goal.size());
  }
  return w;
}

void PrintCells(const ColumnWidths &w, const TableRow &row,
                const char *verdict) {
  // Each * takes an int from the argument list, and varargs do not convert size_t, hence the
  // casts. Padding "" to kColumnGap makes the gaps; the verdict comes last and needs no width.
  printf("%-*s%*s%-*s%*s%-*s%*s%-*s%*s%s\n", static_cast<int>(w.figure),
         row.figure.c_str(), kColumnGap, "", static_cast<int>(w.module),
         row.module.c_str(), kColumnGap, "", static_cast<int>(w.baseline),
         row.baseline.c_str(), kColumnGap, "", static_cast<int>(w.goal),
         row.goal.c_str(), kColumnGap, "", verdict);
}

} // namespace

void AddRow(ResultTable &table, const std::string &figure,
            const std::string &module, const std::string &baseline,
            const std::string &goal, bool met) {
  // Filled by position: the order must follow TableRow's fields, as swapped strings would still
  // compile.
  table.rows.push_back(TableRow{figure, module, baseline, goal, met});
}

void AddNote(ResultTable &table, const std::string &note) {
  table.notes.push_back(note);
}

std::string FormatValue(double value, int decimals) {
  char text[kFormatBufferSize];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string FormatPair(double a, double b, int decimals) {
  return FormatValue(a, decimals) + " / " + FormatValue(b, decimals);
}

void PrintTable(const ResultTable &table) {
  // The header's false is never printed, because PrintCells gets an empty verdict for it.
  const TableRow header = {"figure", "module", "baseline", "goal", false};
  const ColumnWidths w = MeasureColumns(table, header);
  PrintCells(w, header, "");
  for (const TableRow &row : table.rows)
    PrintCells(w, row, row.met ? kMet : kNotMet);
  if (!table.notes.empty()) printf("\n");
  for (const std::string &note : table.notes) printf("%s\n", note.c_str());
  fflush(stdout);
}
