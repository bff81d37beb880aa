// File > "Export Results": the Excel report.
#pragma once

namespace tavrell {

struct App;

void export_(App& app);  // "export" is a reserved word

}  // namespace tavrell
