// Compiles every public header of the layer on its own.
#include "platform/ado/Ado.h"
