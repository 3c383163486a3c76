// The 64 built-in programs a host finds when it opens the plug-in.
#pragma once

#include "params/program.h"

namespace morvel {

// Writes every built-in program, values and name, over programs[0..63]: program N
// goes to index N - 1 and is named "N: title", cut to 23 characters. Everything in
// those records is overwritten, user edits included. A null pointer writes nothing.
void writeFactoryBank(Program* programs);

}  // namespace morvel
