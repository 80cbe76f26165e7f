#include "QSDEditorCommand.h"

int main(int argc, char** argv) { return qsd::editortool::runQSDEditor(argc, argv); }
