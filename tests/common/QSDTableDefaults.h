// A processor's parameter records at the table's defaults, for stages driven without the engine:
// each record holds the row's default host value, marked changed as a first push leaves it.
#pragma once
#include <QSDAbstractDSP.h>
#include <QSDPluginDescription.h>

#include <span>
#include <vector>

namespace qsd::test {

inline std::vector<QSDParameterRecord> defaultRecords(std::span<const QSDParameterTableRow> rows) {
    std::vector<QSDParameterRecord> records(rows.size());
    for (const QSDParameterTableRow& row : rows) records[row.id].value = row.defaultValue;
    return records;
}

}  // namespace qsd::test
