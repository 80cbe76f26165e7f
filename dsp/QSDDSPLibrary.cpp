// Anchors the static library so that it exists before any compiled part of it does.
namespace qsd { int dspLibraryAnchor = 0; }
