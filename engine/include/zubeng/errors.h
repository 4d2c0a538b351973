// Texts of the status codes and the translation of foreign failures into
// status codes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <exception>

#include "vek/veksdk.h"

// The texts of code 0 (entry 0) and of codes 1000 to 1030 (entry code - 999).
extern const char* const g_szErrorStrings[32];

extern "C" {
// Copies the text of `code` into buffer, cut to length - 1 characters and
// always terminated; returns buffer. Every code without a text of its own
// gives "Invalid error code". A length of 0 writes nothing.
char* ZUBLIB_GetErrorString(int code, char* buffer, size_t length);
}

// The status code of a standard exception, classified by its dynamic type
// (allocation 1007, invalid argument 1006, stream failure 1022, else 1000);
// logs one line with the caller's location tag `where`.
uint32_t ZUBENG_TranslateStdException(std::exception& e, const char* where);

// The status code of a cluster services SDK return code; logs one line for
// every non-zero result.
uint32_t ZUBLIB_TranslateVekError(_VEK_RETURN code, const char* where);
