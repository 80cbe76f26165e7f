// What an effect's parameter table tells its editor, written out at build time so nothing else
// repeats it by hand: the parameter facts of the editor's configuration (merged there with the
// authored source by qsd_config.py) and the rows of the host view's data (compiled into the
// effect's editor library).
#pragma once
#include <QSDPluginDescription.h>

#include <stdexcept>
#include <string>

namespace qsd::facts {

struct FactsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// {"code": ..., "parameters": [...]}: per row, in id order, the configuration's own keys pid,
// codesafeName, name, unit, minValue, maxValue, initialValue, and where the row gives them
// stringValues, unitSymbol (a custom unit's name) and logarithmic. Values are in the editor's
// domain: a row published as a slider position over a frequency range is given in hertz (its
// default as the row's value text shows it). Throws FactsError naming the row for one the editor
// cannot show (a unit it has no name for, a mapped row that is not the host view's logarithmic
// frequency scale) or a description that is not sound.
std::string configurationFacts(const QSDPluginDescription& description);

// The host view's parameter rows as C++ initialisers of QSDHostViewParameter, one a line in id
// order, each with the row's name as a comment. Throws as configurationFacts does.
std::string hostViewRows(const QSDPluginDescription& description);

}  // namespace qsd::facts
