// The errno translation lives in another unit of this library. The reference
// is weak so that the library links on its own, as its test programs do
// before every unit is present; once the unit is there it binds as usual.
#pragma once

#include "zub/zuberror.h"

#pragma weak ZUBLIB_TranslateStdError
