// Writes the C++ source of the hum tables built into the PX9 library (QSDPX9HumTable.h).
// Usage: QSDPX9HumTablesSource <output.cpp>
#include <QSDBuiltTablesSource.h>

#include "QSDPX9HumTable.h"

int main(int argc, char** argv) {
    return qsd::writeBuiltTablesSource<double>(argc, argv, "QSDPX9HumTable.h", "QSDPX9HumTable::built", "kHum",
                                               [](double fs) {
                                                   std::vector<double> table(QSDPX9HumTable::period(fs));
                                                   QSDPX9HumTable::compute(fs, table.data());
                                                   return table;
                                               });
}
