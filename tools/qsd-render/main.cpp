#include "QSDRenderCommand.h"

int main(int argc, char** argv) { return qsd::render::runQSDRender(argc, argv); }
