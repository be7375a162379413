// The plug-ins' only output: a modal message box on Windows, one line
// "<caption>: <text>" on standard error elsewhere.
#pragma once

namespace vek {
void showMessageBox(const char* caption, const char* text);
}
