// qsd-editor: opens an effect's editor as a host does and shows it in a window, or draws it into a
// PNG without a display. Answers the process exit status.
#pragma once

namespace qsd::editortool {

int runQSDEditor(int argc, char** argv);

}  // namespace qsd::editortool
