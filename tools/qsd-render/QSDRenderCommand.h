// The qsd-render command: parses the command line and runs the listing, the parameter listing or
// the render. Answers the exit status: 0, 1 for errors, 2 for usage errors.
#pragma once

namespace qsd::render {

int runQSDRender(int argc, char** argv);

}  // namespace qsd::render
