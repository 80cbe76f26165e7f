// Lays out a manual on A4 pages and writes it as PDF through Cairo's PDF surface and Pango, with
// the bundled fonts only (a private fontconfig set), a named destination per parameter, an outline,
// page numbers and fixed metadata dates, so the same document always gives the same bytes.
#pragma once
#include <string>

#include "ManualDocument.h"

namespace qsd::manual {

// fontsDir holds NimbusSans-Regular.otf, NimbusSans-Bold.otf and NimbusSans-Italic.otf.
// On success pdf holds the file's bytes; on failure error holds one line.
bool writeManualPdf(const ManualDocument& document, const std::string& fontsDir, std::string& pdf, std::string& error);

}  // namespace qsd::manual
