// Builds the model of one unit from its tokens.
#pragma once

#include "Lexer.h"
#include "Model.h"

namespace Zelc {

// Parses the unit's text into `unit`. Throws SyntaxError at the first malformed declaration.
void parseUnit(Unit& unit);

}  // namespace Zelc
