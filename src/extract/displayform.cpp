#include "extract/displayform.h"

namespace kestrune {

Displayform::Displayform(Mainmodule& state, QWidget* parent) : QWidget(parent), state_(state) {}
void Displayform::RunOpeningSteps() {}
bool Displayform::ShowExtractTable(const std::string&) { return false; }

}  // namespace kestrune
