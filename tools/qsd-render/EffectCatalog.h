// Finding effects through the AudioToolbox search path: listing them and resolving the EFFECT
// argument (code name, product name or bundle path).
#pragma once
#include "EffectRecord.h"

#include <string>
#include <vector>

namespace qsd::render {

// The program's name, which starts every line it writes to stderr ("qsd-render" until set).
void setProgramName(const char* name);
const char* programName();

// The toolbox's own lines (a bundle skipped, a unit that cannot be opened), in the program's voice:
// "qsd-render: " and the text on stderr, as they come. While a ToolboxReasons object lives, its
// lines are held instead, so that a failure can give its reason in its own one line; lines not
// taken are printed when it ends.
void routeToolboxMessages();
class ToolboxReasons {
public:
    ToolboxReasons();
    ~ToolboxReasons();
    ToolboxReasons(const ToolboxReasons&) = delete;
    ToolboxReasons& operator=(const ToolboxReasons&) = delete;
    // The last line held, without prefix when it starts with it; "" when none. Taking it drops
    // every line held.
    std::string take(const std::string& prefix = "");

private:
    friend void toolboxLine(void*, const char*);
    std::vector<std::string> mLines;
    ToolboxReasons* mOuter;
};

// Appends the build tree's Components folder to the search path ($QSD_COMPONENTS_PATH and the
// install folders come first), so a fresh build renders without installing.
void addBuildTreeSearchFolder();

// Where an installed tool finds the effects installed with it: <prefix>/lib/qsd/Components beside
// <prefix>/bin, wherever the prefix is. A tool run from its build folder (buildBinaryDir) finds that
// build's bundles instead.
void addOwnSearchFolder(const char* buildBinaryDir);

// Every unit the search path holds, in search order.
std::vector<EffectRecord> listEffects();

// The record of one component: its name and description, its bundle and that bundle's Info.plist.
EffectRecord describeComponent(AudioComponent component);

struct EffectLookup {
    EffectRecord effect;
    std::string error;  // non-empty: one line for the user
    bool ok() const { return error.empty(); }
};

// A query naming an existing folder (a path with "/" or ending in ".component") registers that
// bundle and answers its first unit; any other query is matched by name in search order.
EffectLookup lookUpEffect(const std::string& query);

}  // namespace qsd::render
