// Built against one library's include paths at a time: it must fail there,
// because no library below the front end sees the front end's headers.
#include "frontend/console/console.h"
