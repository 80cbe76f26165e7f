#include "QSDEditorCommand.h"

#if defined(QSD_SANITIZED) && !defined(QSD_TSAN)
// Full stacks for the leak checker: Cairo is built without frame pointers, and the suppression of
// its X11 shared-memory cache names our caller, which only a full unwind reaches.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

int main(int argc, char** argv) { return qsd::editortool::runQSDEditor(argc, argv); }
